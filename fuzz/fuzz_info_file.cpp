// One file of the Linux information folder, read every way the collectors
// read it, each checked against a plain restatement of its rules: lines end
// at LF with one CR before it dropped, no line is held past the limit,
// key/value lines split at the first colon within the first 511 characters,
// and the text helpers.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"

namespace dornaset::fuzz {
namespace {

std::vector<std::string> ExpectedLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = text.size();
    std::string line(text.substr(start, end - start));
    if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
    // No reader holds more of a line than the limit.
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string ExpectedTrim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

KeyValueMap ExpectedKeyValues(const std::vector<std::string>& lines) {
  KeyValueMap map;
  for (std::string line : lines) {
    if (line.size() > 511) line.resize(511);
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    map[ExpectedTrim(line.substr(0, colon))] = ExpectedTrim(line.substr(colon + 1));
  }
  return map;
}

std::string CompressSpaces(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

template <typename Int>
Int ExpectedParse(std::string_view text) {
  // strtoll stops at a NUL byte, as digit scanning does.
  const std::string copy(text);
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), nullptr, 10);
  if (value > static_cast<long long>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (value < static_cast<long long>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

void CheckTextHelpers(std::string_view text) {
  if (Trim(text) != ExpectedTrim(text)) Fault("Trim differs");

  std::string joined;
  const std::vector<std::string> fields = SplitFields(text);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) joined += ' ';
    if (fields[i].find(' ') != std::string::npos) Fault("SplitFields left a space inside a field");
    if (fields[i].empty() && i != 0 && i + 1 != fields.size()) Fault("SplitFields gave an empty inner field");
    joined += fields[i];
  }
  if (joined != CompressSpaces(text)) Fault("SplitFields does not give back the line");

  if (ParseInt(text) != ExpectedParse<std::int32_t>(text)) Fault("ParseInt differs from strtoll");
  if (ParseInt64(text) != ExpectedParse<std::int64_t>(text)) Fault("ParseInt64 differs from strtoll");
}

}  // namespace
}  // namespace dornaset::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dornaset;
  using namespace dornaset::fuzz;
  const std::string_view text = AsText(data, size);
  const boost::filesystem::path file = ScratchFolder() / "input";
  WriteFileBytes(file, text);

  const std::vector<std::string> expected = ExpectedLines(text);
  {
    LineReader reader(file);
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line)) lines.push_back(line);
    if (lines != expected) Fault("LineReader lines differ from the file's lines");
  }
  {
    // A bounded read keeps each line's first characters and loses no line.
    constexpr std::size_t kLimit = 7;
    LineReader reader(file);
    std::string line;
    for (const std::string& whole : expected) {
      if (!reader.Next(line, kLimit) || line != whole.substr(0, kLimit)) Fault("bounded LineReader differs");
    }
    if (reader.Next(line, kLimit)) Fault("bounded LineReader gave a line too many");
  }
  if (ReadFirstLine(file) != (expected.empty() ? std::string() : ExpectedTrim(expected.front()))) {
    Fault("ReadFirstLine differs");
  }
  if (ReadKeyValueFile(file) != ExpectedKeyValues(expected)) Fault("ReadKeyValueFile differs");

  CheckTextHelpers(text.substr(0, 4096));
  return 0;
}
