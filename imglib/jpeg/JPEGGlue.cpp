// Error, source and memory managers that the image library installs into the JPEG library.
//
// These routines run inside the library's call chain and may leave it by longjmp: they keep
// no object with a destructor alive across a fatal error.
#include "imglib/jpeg/JPEGGlue.h"

#include "imglib/ImageFormat.h"
#include "imglib/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jerror.h>

namespace ZephImgLib {

namespace {

constexpr size_t kSourceBufferBytes = 4096;

// ---- error manager ----

void OutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    LogDebugLine("JPEGOutputMessage", text);
}

// Notes a warning that compressed bits were asked for past the made-up end marker.
void EmitMessage(j_common_ptr cinfo, int level)
{
    JPEGErrorMgr* mgr = reinterpret_cast<JPEGErrorMgr*>(cinfo->err);
    if (level < 0 && mgr->dataEnded && cinfo->err->msg_code == JWRN_HIT_MARKER)
        mgr->dataShort = true;
    (*mgr->libraryEmitMessage)(cinfo, level);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    JPEGErrorMgr* mgr = reinterpret_cast<JPEGErrorMgr*>(cinfo->err);
    mgr->msgCode = cinfo->err->msg_code;
    longjmp(mgr->jump, 1);
}

// ---- source manager ----

struct SourceMgr {
    jpeg_source_mgr pub;
    IOStream* stream;
    JOCTET* buffer;
    boolean startOfFile;
};

void InitSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<SourceMgr*>(cinfo->src)->startOfFile = TRUE;
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    SourceMgr* src = reinterpret_cast<SourceMgr*>(cinfo->src);
    uint32_t got = 0;
    if (!src->stream->read(src->buffer, kSourceBufferBytes, got))
        ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // The entropy decoder reads ahead, so running into the end says nothing yet; asking
        // for bits past it does (EmitMessage).
        reinterpret_cast<JPEGErrorMgr*>(cinfo->err)->dataEnded = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // A fake end-of-image marker lets a truncated file decode to its end.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = FALSE;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

} // namespace

void SetJPEGErrorMgr(j_common_ptr cinfo, JPEGErrorMgr& mgr)
{
    jpeg_std_error(&mgr.pub);
    mgr.pub.error_exit = ErrorExit;
    mgr.pub.output_message = OutputMessage;
    mgr.libraryEmitMessage = mgr.pub.emit_message;
    mgr.pub.emit_message = EmitMessage;
    mgr.msgCode = 0;
    mgr.limitStatus = StatusOk;
    mgr.dataEnded = false;
    mgr.dataShort = false;
    cinfo->err = &mgr.pub;
}

Status TranslateJPEGError(int msgCode)
{
    switch (msgCode) {
    case JERR_FILE_READ:
    case JERR_FILE_WRITE:
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
    case JERR_TFILE_CREATE:
    case JERR_TFILE_READ:
    case JERR_TFILE_SEEK:
    case JERR_TFILE_WRITE:
        return StatusIOError;
    default:
        return StatusUnknownError;
    }
}

Status JPEGErrorStatus(const JPEGErrorMgr& mgr)
{
    return mgr.limitStatus != StatusOk ? mgr.limitStatus : TranslateJPEGError(mgr.msgCode);
}

void JPEGLimitExit(j_common_ptr cinfo, int msgCode, const char* what)
{
    reinterpret_cast<JPEGErrorMgr*>(cinfo->err)->limitStatus = StatusNotSupported;
    cinfo->err->msg_code = msgCode;
    // Fill both parameter forms so the message never formats stale bytes.
    std::memset(&cinfo->err->msg_parm, 0, sizeof(cinfo->err->msg_parm));
    std::strncpy(cinfo->err->msg_parm.s, what, JMSG_STR_PARM_MAX - 1);
    (*cinfo->err->error_exit)(cinfo);
    std::abort();  // error_exit never returns
}

void SetJPEGSource(j_decompress_ptr cinfo, IOStream* stream)
{
    if (cinfo->src == nullptr) {
        SourceMgr* src = static_cast<SourceMgr*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SourceMgr)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                      JPOOL_PERMANENT, kSourceBufferBytes));
        cinfo->src = &src->pub;
    }
    SourceMgr* src = reinterpret_cast<SourceMgr*>(cinfo->src);
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->stream = stream;
    src->startOfFile = TRUE;
}

// ---- memory layer ----

// One virtual array: a window of rowsInMemory rows held in memory over rows in the array,
// the rest in a region of the backing store.
struct JPEGVirtualArray {
    JPEGVirtualArray* next;
    void** rows;             // JSAMPROW or JBLOCKROW pointers into one contiguous block
    uint64_t rowBytes;
    JDIMENSION rowsInArray;
    JDIMENSION maxAccess;
    JDIMENSION rowsInMemory; // 0 until realized
    JDIMENSION curStartRow;
    JDIMENSION firstUndefRow;
    bool preZero;
    bool dirty;
    bool paged;              // a backing-store region is open
    uint64_t regionOffset;
    uint64_t regionSize;
};

namespace {

JPEGMemoryLayer* LayerOf(j_common_ptr cinfo)
{
    return static_cast<JPEGMemoryLayer*>(cinfo->client_data);
}

uint64_t TotalAllocated(const JPEGMemoryLayer& layer)
{
    uint64_t total = 0;
    for (uint64_t bytes : layer.allocated)
        total += bytes;
    return total;
}

void Count(j_common_ptr cinfo, int pool, uint64_t bytes)
{
    if (pool >= 0 && pool < JPOOL_NUMPOOLS)
        LayerOf(cinfo)->allocated[pool] += bytes;
}

void* AllocSmall(j_common_ptr cinfo, int pool, size_t bytes)
{
    Count(cinfo, pool, bytes);
    return (*LayerOf(cinfo)->library.alloc_small)(cinfo, pool, bytes);
}

void* AllocLarge(j_common_ptr cinfo, int pool, size_t bytes)
{
    Count(cinfo, pool, bytes);
    return (*LayerOf(cinfo)->library.alloc_large)(cinfo, pool, bytes);
}

JSAMPARRAY AllocSarray(j_common_ptr cinfo, int pool, JDIMENSION samplesPerRow, JDIMENSION rows)
{
    Count(cinfo, pool, uint64_t(rows) * (uint64_t(samplesPerRow) * sizeof(JSAMPLE) + sizeof(JSAMPROW)));
    return (*LayerOf(cinfo)->library.alloc_sarray)(cinfo, pool, samplesPerRow, rows);
}

JBLOCKARRAY AllocBarray(j_common_ptr cinfo, int pool, JDIMENSION blocksPerRow, JDIMENSION rows)
{
    Count(cinfo, pool, uint64_t(rows) * (uint64_t(blocksPerRow) * sizeof(JBLOCK) + sizeof(JBLOCKROW)));
    return (*LayerOf(cinfo)->library.alloc_barray)(cinfo, pool, blocksPerRow, rows);
}

JPEGVirtualArray* RequestArray(j_common_ptr cinfo, int pool, boolean preZero, uint64_t rowBytes,
                               JDIMENSION rows, JDIMENSION maxAccess)
{
    // Arrays live only for one image.
    if (pool != JPOOL_IMAGE)
        ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
    JPEGVirtualArray* array =
        static_cast<JPEGVirtualArray*>(AllocSmall(cinfo, JPOOL_IMAGE, sizeof(JPEGVirtualArray)));
    std::memset(array, 0, sizeof(*array));
    array->rowBytes = rowBytes;
    array->rowsInArray = rows;
    array->maxAccess = maxAccess;
    array->preZero = preZero != FALSE;
    JPEGMemoryLayer* layer = LayerOf(cinfo);
    array->next = layer->arrays;
    layer->arrays = array;
    return array;
}

jvirt_sarray_ptr RequestVirtSarray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION samplesPerRow,
                                   JDIMENSION rows, JDIMENSION maxAccess)
{
    return reinterpret_cast<jvirt_sarray_ptr>(
        RequestArray(cinfo, pool, preZero, uint64_t(samplesPerRow) * sizeof(JSAMPLE), rows, maxAccess));
}

jvirt_barray_ptr RequestVirtBarray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                   JDIMENSION rows, JDIMENSION maxAccess)
{
    return reinterpret_cast<jvirt_barray_ptr>(
        RequestArray(cinfo, pool, preZero, uint64_t(blocksPerRow) * sizeof(JBLOCK), rows, maxAccess));
}

// Refuses a region that would take the scratch past its limit, naming both; the text is
// formatted on the stack, since the exit leaves by longjmp.
[[noreturn]] void ScratchLimitExit(j_common_ptr cinfo, const char* where, uint64_t offset, uint64_t bytes,
                                   uint64_t limit)
{
    const uint64_t total = bytes > UINT64_MAX - offset ? UINT64_MAX : offset + bytes;
    char what[JMSG_STR_PARM_MAX];
    std::snprintf(what, sizeof what, "(scratch%s of %llu bytes over the limit %llu)", where,
                  static_cast<unsigned long long>(total), static_cast<unsigned long long>(limit));
    JPEGLimitExit(cinfo, JERR_TFILE_CREATE, what);
}

// Enters a region for the array at the store's next free offset; offsets stay below the
// scratch cap, so they can neither wrap nor grow without bound.
void OpenBackingStore(j_common_ptr cinfo, JPEGVirtualArray* array)
{
    JPEGBackingStore* store = LayerOf(cinfo)->store;
    if (store == nullptr || !store->stream)
        ERREXIT(cinfo, JERR_NO_BACKING_STORE);
    const uint64_t bytes = array->rowBytes * array->rowsInArray;
    if (bytes > MaxBufferBytes || store->nextOffset > MaxBufferBytes - bytes)
        ScratchLimitExit(cinfo, "", store->nextOffset, bytes, MaxBufferBytes);
    if (store->capacity != 0 && (bytes > store->capacity || store->nextOffset > store->capacity - bytes))
        ScratchLimitExit(cinfo, " in memory", store->nextOffset, bytes, store->capacity);
    array->regionOffset = store->nextOffset;
    array->regionSize = bytes;
    array->paged = true;
    store->nextOffset += bytes;
}

void RealizeVirtArrays(j_common_ptr cinfo)
{
    JPEGMemoryLayer* layer = LayerOf(cinfo);
    uint64_t perMinHeight = 0, maximum = 0;
    for (JPEGVirtualArray* a = layer->arrays; a; a = a->next)
        if (a->rowsInMemory == 0) {
            perMinHeight += uint64_t(a->maxAccess) * a->rowBytes;
            maximum += uint64_t(a->rowsInArray) * a->rowBytes;
        }
    if (perMinHeight == 0)
        return;
    const uint64_t available = JPEGMemAvailable(*layer, perMinHeight, maximum, TotalAllocated(*layer));
    const uint64_t maxMinHeights =
        available >= maximum ? std::numeric_limits<uint64_t>::max() : std::max<uint64_t>(available / perMinHeight, 1);

    for (JPEGVirtualArray* a = layer->arrays; a; a = a->next) {
        if (a->rowsInMemory != 0 || a->rowsInArray == 0)
            continue;
        const uint64_t minHeights = (uint64_t(a->rowsInArray) - 1) / a->maxAccess + 1;
        uint64_t rowsInMemory = a->rowsInArray;
        if (minHeights > maxMinHeights) {
            rowsInMemory = maxMinHeights * a->maxAccess;
            OpenBackingStore(cinfo, a);
            ++layer->arraysPaged;
        }
        const uint64_t bytes = rowsInMemory * a->rowBytes;
        if (bytes > MaxBufferBytes)
            JPEGLimitExit(cinfo, JERR_OUT_OF_MEMORY, "");
        uint8_t* block = static_cast<uint8_t*>(AllocLarge(cinfo, JPOOL_IMAGE, size_t(bytes)));
        a->rows = static_cast<void**>(AllocSmall(cinfo, JPOOL_IMAGE, size_t(rowsInMemory) * sizeof(void*)));
        for (uint64_t r = 0; r < rowsInMemory; ++r)
            a->rows[r] = block + r * a->rowBytes;
        a->rowsInMemory = JDIMENSION(rowsInMemory);
        a->curStartRow = 0;
        a->firstUndefRow = 0;
        a->dirty = false;
        layer->arraysInMemory += bytes;
    }
}

// Moves the defined rows of the window between memory and the array's region.
void WindowIO(j_common_ptr cinfo, JPEGVirtualArray* a, bool writing)
{
    JPEGBackingStore* store = LayerOf(cinfo)->store;
    const uint64_t start = a->curStartRow;
    uint64_t end = std::min<uint64_t>(start + a->rowsInMemory, a->rowsInArray);
    end = std::min<uint64_t>(end, a->firstUndefRow);
    if (end <= start)
        return;
    const uint64_t offset = start * a->rowBytes;
    const uint64_t count = (end - start) * a->rowBytes;
    if (offset + count > a->regionSize)
        ERREXIT(cinfo, writing ? JERR_TFILE_WRITE : JERR_TFILE_READ);
    IOStream* stream = store->stream.get();
    if (!stream->seek(SeekBegin, int64_t(a->regionOffset + offset)))
        ERREXIT(cinfo, JERR_TFILE_SEEK);
    // The window is one contiguous block, so the rows move in one call.
    uint8_t* data = static_cast<uint8_t*>(a->rows[0]);
    if (writing) {
        if (!stream->write(data, uint32_t(count)))
            ERREXIT(cinfo, JERR_TFILE_WRITE);
        store->bytesWritten += count;
    } else {
        uint32_t got = 0;
        if (!stream->read(data, uint32_t(count), got) || got != count)
            ERREXIT(cinfo, JERR_TFILE_READ);
    }
}

void** AccessArray(j_common_ptr cinfo, JPEGVirtualArray* a, JDIMENSION startRow, JDIMENSION numRows,
                   boolean writable)
{
    const uint64_t endRow = uint64_t(startRow) + numRows;
    if (endRow > a->rowsInArray || numRows > a->maxAccess || a->rows == nullptr)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);

    if (startRow < a->curStartRow || endRow > uint64_t(a->curStartRow) + a->rowsInMemory) {
        if (!a->paged)
            ERREXIT(cinfo, JERR_VIRTUAL_BUG);
        if (a->dirty) {
            WindowIO(cinfo, a, true);
            a->dirty = false;
        }
        // Forward access loads from the target row; backward access ends the window there.
        if (startRow > a->curStartRow)
            a->curStartRow = startRow;
        else
            a->curStartRow = endRow > a->rowsInMemory ? JDIMENSION(endRow - a->rowsInMemory) : 0;
        WindowIO(cinfo, a, false);
    }

    if (a->firstUndefRow < endRow) {
        JDIMENSION undefRow;
        if (a->firstUndefRow < startRow) {
            if (writable)
                ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
            undefRow = startRow;
        } else {
            undefRow = a->firstUndefRow;
        }
        if (writable)
            a->firstUndefRow = JDIMENSION(endRow);
        if (a->preZero) {
            for (uint64_t r = undefRow; r < endRow; ++r)
                std::memset(a->rows[r - a->curStartRow], 0, size_t(a->rowBytes));
        } else if (!writable) {
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        }
    }
    if (writable)
        a->dirty = true;
    return a->rows + (startRow - a->curStartRow);
}

JSAMPARRAY AccessVirtSarray(j_common_ptr cinfo, jvirt_sarray_ptr ptr, JDIMENSION startRow, JDIMENSION numRows,
                            boolean writable)
{
    return reinterpret_cast<JSAMPARRAY>(
        AccessArray(cinfo, reinterpret_cast<JPEGVirtualArray*>(ptr), startRow, numRows, writable));
}

JBLOCKARRAY AccessVirtBarray(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION startRow, JDIMENSION numRows,
                             boolean writable)
{
    return reinterpret_cast<JBLOCKARRAY>(
        AccessArray(cinfo, reinterpret_cast<JPEGVirtualArray*>(ptr), startRow, numRows, writable));
}

void FreePool(j_common_ptr cinfo, int pool)
{
    JPEGMemoryLayer* layer = LayerOf(cinfo);
    if (pool == JPOOL_IMAGE) {
        // The arrays' regions close with the image; the stream space is not reused.
        layer->arrays = nullptr;
    }
    if (pool >= 0 && pool < JPOOL_NUMPOOLS)
        layer->allocated[pool] = 0;
    (*layer->library.free_pool)(cinfo, pool);
}

void SelfDestruct(j_common_ptr cinfo)
{
    JPEGMemoryLayer* layer = LayerOf(cinfo);
    layer->arrays = nullptr;
    for (uint64_t& bytes : layer->allocated)
        bytes = 0;
    cinfo->client_data = nullptr;
    (*layer->library.self_destruct)(cinfo);
}

} // namespace

uint64_t JPEGMemAvailable(const JPEGMemoryLayer& layer, uint64_t /*minNeeded*/, uint64_t maxNeeded,
                          uint64_t alreadyAllocated)
{
    if (layer.limit == 0)
        return maxNeeded;
    return alreadyAllocated >= layer.limit ? 0 : layer.limit - alreadyAllocated;
}

void InstallJPEGMemoryLayer(j_common_ptr cinfo, JPEGMemoryLayer& layer)
{
    jpeg_memory_mgr* mem = cinfo->mem;
    layer.library = *mem;
    layer.store = nullptr;
    layer.limit = 0;
    layer.arrays = nullptr;
    layer.arraysInMemory = 0;
    layer.arraysPaged = 0;
    for (uint64_t& bytes : layer.allocated)
        bytes = 0;
    cinfo->client_data = &layer;
    mem->alloc_small = AllocSmall;
    mem->alloc_large = AllocLarge;
    mem->alloc_sarray = AllocSarray;
    mem->alloc_barray = AllocBarray;
    mem->request_virt_sarray = RequestVirtSarray;
    mem->request_virt_barray = RequestVirtBarray;
    mem->realize_virt_arrays = RealizeVirtArrays;
    mem->access_virt_sarray = AccessVirtSarray;
    mem->access_virt_barray = AccessVirtBarray;
    mem->free_pool = FreePool;
    mem->self_destruct = SelfDestruct;
    // The library's own limit stays off: our realize decides what fits.
    mem->max_memory_to_use = 0;
}

void SetJPEGNullBackingStore(j_common_ptr cinfo)
{
    JPEGMemoryLayer* layer = LayerOf(cinfo);
    layer->store = nullptr;
    layer->limit = 0;
}

void SetJPEGBackingStore(j_common_ptr cinfo, JPEGBackingStore& store, uint64_t limit)
{
    JPEGMemoryLayer* layer = LayerOf(cinfo);
    layer->store = &store;
    layer->limit = limit;
}

} // namespace ZephImgLib
