// The image-memory budget: bytes that the image steps of a job (decoders, scalers, read-ahead,
// band workers) may use. 2,000,000 until the first job sets it, then what the latest job set.
// Written and read on the job thread.
#pragma once

namespace TervanePDLComposer {

inline unsigned int g_nAvailableImageMemory = 2000000;

inline unsigned int GetAvailableImageMemory() { return g_nAvailableImageMemory; }
inline void SetAvailableImageMemory(unsigned int bytes) { g_nAvailableImageMemory = bytes; }
// The share of an image reader's own bands and scratch strips: an eighth.
inline unsigned int GetReaderImageMemory() { return GetAvailableImageMemory() / 8; }

} // namespace TervanePDLComposer
