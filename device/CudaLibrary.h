// Device memory and error reporting shared by every CUDA launcher. All work
// goes on the host's stream, passed as an untyped pointer; nothing here
// selects a device, creates a context or creates a stream.
#pragma once

namespace CUDA {

// Allocates `size` bytes on the stream (stream-ordered where the device
// supports it, plainly otherwise) and, when `hostData` is given, copies it in
// and waits for the copy. Returns null, after logging, when allocation fails.
void* AllocBuffer(void* stream, unsigned long size, const void* hostData);

// Releases a buffer of AllocBuffer on the same stream.
void FreeBuffer(void* stream, void* buffer);

// Copies `size` bytes of host data into the buffer and waits for the copy.
void WriteBuffer(void* stream, void* buffer, unsigned long size, const void* hostData);

// Waits for the device and reports the calling thread's last CUDA error (a
// failed launch, or a fault of any kernel since the previous check) under
// `kernelName`. Returns true when there was none.
bool CheckError(const char* kernelName);

}  // namespace CUDA
