// Glue between the JPEG library and the image library: error manager (fatal errors jump
// back to the caller), source manager over an IOStream, and the memory layer whose
// virtual arrays page through an IOStream once they pass the memory limit.
//
// The system's libjpeg build already carries its own memory back end (jpeg_get_small,
// jpeg_mem_available, jpeg_open_backing_store, ...), so the layer is installed through the
// memory manager's public method table instead: the virtual-array methods are replaced
// and every allocation is counted against the limit.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/SharedPtr.h"
#include "imglib/Status.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace ZephImgLib {

// The library's error manager followed by the jump point and the last fatal message code.
struct JPEGErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int msgCode = 0;
    Status limitStatus = StatusOk;  // set when one of our own limits stopped the codec
    void (*libraryEmitMessage)(j_common_ptr, int) = nullptr;
    // The input ended and an end marker was made up; dataShort once the entropy decoder asked
    // for bits past that end, so the rest of the scan was made up too.
    bool dataEnded = false;
    bool dataShort = false;
};

// Installs the standard routines, then our error_exit (log, keep the code, jump back) and
// output_message (one "[DEBUG] JPEGOutputMessage" line).
void SetJPEGErrorMgr(j_common_ptr cinfo, JPEGErrorMgr& mgr);
// Stream and temporary-storage failures are I/O errors (4); everything else is 1.
Status TranslateJPEGError(int msgCode);
// The status of the fatal error that jumped back: a limit of ours, else the message code's.
Status JPEGErrorStatus(const JPEGErrorMgr& mgr);
// Stops the codec because one of our limits was hit (status 3 to the caller); what fills the
// message's text parameter.
[[noreturn]] void JPEGLimitExit(j_common_ptr cinfo, int msgCode, const char* what);

// Reads the compressed data from the stream in 4096-byte blocks (buffer in the permanent pool).
// At the end of the input an end marker is supplied, so a file that lacks only its marker
// decodes; the error manager's dataShort tells a file whose data ran out before its rows.
void SetJPEGSource(j_decompress_ptr cinfo, IOStream* stream);

// Scratch stream for the virtual arrays that do not fit the memory limit: each array gets a
// region at the next free offset; space is never reused.
struct JPEGBackingStore {
    SharedPtr<IOStream> stream;
    uint64_t capacity = 0;  // bytes the stream may hold; 0 for the scratch cap (1 GiB)
    uint64_t nextOffset = 0;
    uint64_t bytesWritten = 0;
};

struct JPEGVirtualArray;

// Per-codec state of the memory layer, reached through the codec record's client data.
struct JPEGMemoryLayer {
    jpeg_memory_mgr library;           // the library's own methods, called for plain allocations
    JPEGBackingStore* store = nullptr; // none: everything stays in memory
    uint64_t limit = 0;                // bytes, 0 for no limit
    uint64_t allocated[JPOOL_NUMPOOLS] = {};
    JPEGVirtualArray* arrays = nullptr; // requested in the image pool, newest first
    uint64_t arraysInMemory = 0;       // virtual-array bytes held in memory
    uint64_t arraysPaged = 0;          // virtual arrays that went to the backing store
};

// Replaces the memory manager's methods of a freshly created codec record; the layer must
// outlive the record.
void InstallJPEGMemoryLayer(j_common_ptr cinfo, JPEGMemoryLayer& layer);
// No backing store and no limit.
void SetJPEGNullBackingStore(j_common_ptr cinfo);
// Virtual arrays beyond limit bytes page through the store's stream.
void SetJPEGBackingStore(j_common_ptr cinfo, JPEGBackingStore& store, uint64_t limit);

// Bytes the virtual arrays may still take: everything asked with no limit, otherwise what the
// limit leaves (0 once it is spent).
uint64_t JPEGMemAvailable(const JPEGMemoryLayer& layer, uint64_t minNeeded, uint64_t maxNeeded,
                          uint64_t alreadyAllocated);

} // namespace ZephImgLib
