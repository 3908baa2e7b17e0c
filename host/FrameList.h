// Which frames one render covers: frame lists with steps, one chunk of a
// list split into equal parts (one per task of a job array), and the frames
// whose output is already complete.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace emulsa::host {

// A frame list or chunk that cannot be read; the message names the culprit.
class FrameListError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// At most this many frames in one list.
inline constexpr long kMaxFramesInList = 1000000;

// Comma-separated items, each "A", "A-B" or "A-BxS" (every S-th frame from A
// up to B); frames may be negative ("-3--1"). The frames come back in
// increasing order, each once. Throws FrameListError.
std::vector<long> parseFrameList(const std::string& text);

// The index-th (from 1) of count parts.
struct Chunk {
  long index = 1;
  long count = 1;
};

// "K/N" with 1 <= K <= N. Throws FrameListError.
Chunk parseChunk(const std::string& text);

// The chunk's consecutive share of frames: parts differ in size by at most
// one frame, the larger ones first, and together they are the whole list in
// order. A part is empty when there are fewer frames than parts.
std::vector<long> framesOfChunk(const std::vector<long>& frames, Chunk chunk);

// True when path holds a finished output: outputs are written to a
// temporary file and renamed into place only when whole, so a non-empty
// regular file under the output's name is a complete frame.
bool outputComplete(const std::string& path);

}  // namespace emulsa::host
