#pragma once
// Shell bodies for a fake "exiftool" (tests/support/fake_exiftool.h) that
// speaks the stay-open protocol, and small helpers for watching the
// processes it leaves behind.

#include "tests/support/temp_dir.h"

#include <QByteArray>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quenlix::test {

// A stay-open fake. In its own folder it logs "<pid> <arguments>" per start
// to starts.log, every request line to requests.log, "quit" to quit.log when
// told "-stay_open False", and the arguments of one-shot runs to
// oneshot.log. At each "-execute" it runs `respond` (shell commands) with
// $tag (the tag asked for, without its hyphen), $path (the last non-option
// line), $here (its folder) and $wdir (the folder of a "-w!" file name, empty
// without one) set. A one-shot run executes `one_shot`. At
// end of input it runs `at_end`: the default ends it, where exiftool would
// keep polling its input (AT_END_KEEP_RUNNING).
inline std::string stay_open_script(std::string_view respond, std::string_view one_shot = ":",
                                    std::string_view at_end = ":") {
  std::string s = R"(here=$(dirname "$0")
if [ "$1" != "-stay_open" ]; then
  echo "$*" >> "$here/oneshot.log"
)";
  s += one_shot;
  s += R"(
  exit 0
fi
echo "$$ $*" >> "$here/starts.log"
respond() {
:
)";
  s += respond;
  s += R"(
}
tag=""; path=""; wdir=""; wnext=""
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$here/requests.log"
  case "$line" in
    -execute) respond; tag=""; wdir="" ;;
    False) echo quit >> "$here/quit.log"; exit 0 ;;
    -JpgFromRaw|-PreviewImage|-ThumbnailImage) tag="${line#-}" ;;
    -w!) wnext=1 ;;
    -*) ;;
    *) if [ -n "$wnext" ]; then wdir="${line%/*}"; wnext=""; else path="$line"; fi ;;
  esac
done
)";
  s += at_end;
  s += "\n";
  return s;
}

// What exiftool does at end of its input in stay-open mode: it keeps running.
// The shell becomes the sleep, so the process logged in starts.log is the
// one that lives on.
inline constexpr std::string_view AT_END_KEEP_RUNNING = "exec sleep 600";

// A fake's answer to one request: the JSON object `members` (shell text, may
// use $tag and $path), then `terminator` and a line feed.
inline std::string answering(std::string_view members, std::string_view terminator = "{ready}") {
  return R"(printf "[{\"SourceFile\":\"%s\",)" + std::string(members) + R"(}]\n" "$path")" +
         "\nprintf '%s\\n' '" + std::string(terminator) + "'";
}

// A fake's answer to the two exchanges of a preview: to the listing, the
// JSON object `members` (may use $tag, $path and $size_of_jpeg, the test
// JPEG's size); to the request for a value ($wdir set), `value` (shell
// commands that write the value into "$wdir/value.bin"); both closed by the
// ready line.
inline std::string answering_values(std::string_view members, std::string_view value) {
  return "if [ -n \"$wdir\" ]; then\n" + std::string(value) + "\nprintf '    1 output files created\\n{ready}\\n'\nelse\n" +
         answering(members) + "\nfi";
}

// The listing's member for a binary value of `size` bytes (shell text).
inline std::string binary_member(std::string_view tag, std::string_view size) {
  return "\\\"" + std::string(tag) + "\\\":\\\"(Binary data " + std::string(size) + " bytes, use -b option to extract)\\\"";
}

// Bytes as Base64 text, the way exiftool -b -json prints a binary value.
inline std::string base64_of(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// The lines of a text file; empty when it does not exist.
inline std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::size_t count_lines(const std::filesystem::path& file, std::string_view text) {
  std::size_t n = 0;
  for (const auto& line : lines_of(file)) n += line == text;
  return n;
}

// The pids that a stay-open fake logged in starts.log.
inline std::vector<pid_t> started_pids(const std::filesystem::path& fake_dir) {
  std::vector<pid_t> pids;
  for (const auto& line : lines_of(fake_dir / "starts.log")) pids.push_back(static_cast<pid_t>(std::stol(line)));
  return pids;
}

// Whether a process runs (a zombie counts as ended).
inline bool process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = all.rfind(')');
  return !(paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] == 'Z');
}

// Polls `condition` until it holds or `limit` passes; its last value.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quenlix::test
