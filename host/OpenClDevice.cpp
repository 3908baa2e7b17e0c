/*
 * Finds OpenCL platforms and devices through the run-time loaded OpenCl::api() table, lists them
 * as readable lines, and opens one as a context with an in-order queue. Devices are chosen by
 * index in the library's own order, which is the same numbering that list prints. An opened device
 * then serves upload, download and release of buffers. Its destructor drains the queue before
 * freeing the queue and the context.
 */
#include "OpenClDevice.h"

#include <algorithm>

#include "device/OpenClApi.h"

namespace emulsa::host {
namespace {

// This takes two calls: the first only counts, and the second fills a vector of that size. A
// failure or a count of zero gives an empty vector.
std::vector<cl_platform_id> platforms(const OpenCl::Api& cl) {
  cl_uint n = 0;
  if (cl.GetPlatformIDs(0, nullptr, &n) != CL_SUCCESS || n == 0) return {};
  std::vector<cl_platform_id> ids(n);
  if (cl.GetPlatformIDs(n, ids.data(), nullptr) != CL_SUCCESS) return {};
  return ids;
}

// Devices of every type on one platform are fetched the same way.
std::vector<cl_device_id> devices(const OpenCl::Api& cl, cl_platform_id platform) {
  cl_uint n = 0;
  if (cl.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &n) != CL_SUCCESS || n == 0) return {};
  std::vector<cl_device_id> ids(n);
  if (cl.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, n, ids.data(), nullptr) != CL_SUCCESS) return {};
  return ids;
}

std::string platformName(const OpenCl::Api& cl, cl_platform_id id) {
  char text[256] = {};
  // Passing one byte less than the buffer keeps the last byte zero, so the text is always
  // terminated.
  cl.GetPlatformInfo(id, CL_PLATFORM_NAME, sizeof(text) - 1, text, nullptr);
  return text;
}

std::string deviceName(const OpenCl::Api& cl, cl_device_id id) {
  char text[256] = {};
  cl.GetDeviceInfo(id, CL_DEVICE_NAME, sizeof(text) - 1, text, nullptr);
  return text;
}

}  // namespace

std::vector<std::string> OpenClDevice::list(std::string& error) {
  std::vector<std::string> lines;
  const OpenCl::Api* cl = OpenCl::api();
  if (!cl) {
    error = "OpenCL is not available: no OpenCL library could be loaded";
    return lines;
  }
  // Lines are numbered by position; for example, the second device of the first platform reads
  // "platform 0 device 1: ...".
  const auto ps = platforms(*cl);
  for (size_t p = 0; p < ps.size(); ++p) {
    const auto ds = devices(*cl, ps[p]);
    for (size_t d = 0; d < ds.size(); ++d)
      lines.push_back("platform " + std::to_string(p) + " device " + std::to_string(d) + ": " +
                      platformName(*cl, ps[p]) + " / " + deviceName(*cl, ds[d]));
  }
  if (lines.empty()) error = "OpenCL is not available: no OpenCL device found";
  return lines;
}

std::unique_ptr<OpenClDevice> OpenClDevice::open(unsigned platform, unsigned device, std::string& error) {
  const OpenCl::Api* cl = OpenCl::api();
  if (!cl) {
    error = "OpenCL is not available: no OpenCL library could be loaded";
    return nullptr;
  }
  const auto ps = platforms(*cl);
  if (ps.empty()) {
    error = "OpenCL is not available: no OpenCL platform found";
    return nullptr;
  }
  // For example, asking for platform 2 when one platform exists gives "no OpenCL platform 2 (there
  // are 1)".
  if (platform >= ps.size()) {
    error = "no OpenCL platform " + std::to_string(platform) + " (there are " + std::to_string(ps.size()) + ")";
    return nullptr;
  }
  const auto ds = devices(*cl, ps[platform]);
  if (device >= ds.size()) {
    error = "no OpenCL device " + std::to_string(device) + " on platform " + std::to_string(platform) + " (there are " +
            std::to_string(ds.size()) + ")";
    return nullptr;
  }
  cl_int status = CL_SUCCESS;
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, cl_context_properties(ps[platform]), 0};
  cl_context context = cl->CreateContext(props, 1, &ds[device], nullptr, nullptr, &status);
  if (!context || status != CL_SUCCESS) {
    error = "cannot create an OpenCL context (error " + std::to_string(status) + ")";
    return nullptr;
  }
  // In order: the plug-in relies on the queue running its commands one after another.
  cl_command_queue queue = cl->CreateCommandQueue(context, ds[device], 0, &status);
  if (!queue || status != CL_SUCCESS) {
    // No device object owns the context yet, so it is released here.
    cl->ReleaseContext(context);
    error = "cannot create an OpenCL command queue (error " + std::to_string(status) + ")";
    return nullptr;
  }
  std::unique_ptr<OpenClDevice> d(new OpenClDevice);
  d->context_ = context;
  d->queue_ = queue;
  d->name_ = platformName(*cl, ps[platform]) + " / " + deviceName(*cl, ds[device]);
  return d;
}

OpenClDevice::~OpenClDevice() {
  const OpenCl::Api* cl = OpenCl::api();
  if (!cl) return;
  if (queue_) {
    // This waits for queued commands to end before releasing the queue and context they use.
    cl->Finish(static_cast<cl_command_queue>(queue_));
    cl->ReleaseCommandQueue(static_cast<cl_command_queue>(queue_));
  }
  if (context_) cl->ReleaseContext(static_cast<cl_context>(context_));
}

void* OpenClDevice::upload(const std::vector<unsigned char>& bytes) {
  const OpenCl::Api* cl = OpenCl::api();
  cl_int status = CL_SUCCESS;
  // OpenCL rejects zero-size buffers, so an empty vector gets a one-byte buffer copied from a
  // local zero.
  const size_t size = std::max<size_t>(bytes.size(), 1);
  const unsigned char zero = 0;
  const void* data = bytes.empty() ? &zero : bytes.data();
  // The host bytes are copied at creation, so the vector need not outlive the call.
  cl_mem buffer = cl->CreateBuffer(static_cast<cl_context>(context_), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, size,
                                   const_cast<void*>(data), &status);
  return status == CL_SUCCESS ? buffer : nullptr;
}

bool OpenClDevice::download(void* buffer, std::vector<unsigned char>& bytes) {
  const OpenCl::Api* cl = OpenCl::api();
  // Commands still writing the buffer complete before the read. The read blocks (CL_TRUE) and
  // takes exactly bytes.size() bytes, so the caller sizes the vector first.
  if (!finish()) return false;
  if (bytes.empty()) return true;
  return cl->EnqueueReadBuffer(static_cast<cl_command_queue>(queue_), static_cast<cl_mem>(buffer), CL_TRUE, 0,
                               bytes.size(), bytes.data(), 0, nullptr, nullptr) == CL_SUCCESS;
}

bool OpenClDevice::finish() {
  return OpenCl::api()->Finish(static_cast<cl_command_queue>(queue_)) == CL_SUCCESS;
}

void OpenClDevice::release(void* buffer) {
  if (buffer) OpenCl::api()->ReleaseMemObject(static_cast<cl_mem>(buffer));
}

}  // namespace emulsa::host
