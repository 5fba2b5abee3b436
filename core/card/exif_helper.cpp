#include "core/card/exif_helper.h"

#include "core/base/file_io.h"
#include "core/base/logging.h"
#include "core/process/exiftool.h"
#include "core/process/process.h"

#include <array>
#include <cstdlib>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field as the helper wrote it, with its "%XX" undone; nothing when it
// holds a byte the helper escapes, or an escape that is not one.
std::optional<std::string> unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = hex_digit(field[i + 1]), low = hex_digit(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A tag's field: absent when empty.
std::optional<std::string> tag_of(std::string&& field) {
  return field.empty() ? std::nullopt : std::optional(std::move(field));
}

}  // namespace

std::optional<fs::path> exif_helper_path(const fs::path& program_folder, std::optional<std::string_view> search_path) {
  const fs::path beside = program_folder / EXIF_HELPER_NAME;
  if (!program_folder.empty() && is_plain_file(beside) && ::access(beside.c_str(), X_OK) == 0) return beside;
  if (!search_path) {
    const char* env = std::getenv("PATH");
    if (!env) return std::nullopt;
    search_path = env;
  }
  return find_program(EXIF_HELPER_NAME, *search_path);
}

std::optional<detail::HelperAnswer> detail::parse_helper_answer(std::string_view line, std::string_view arg) {
  if (!line.ends_with('\n')) return std::nullopt;  // cut short: the helper died writing it
  line.remove_suffix(1);
  std::array<std::string, 6> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (i + 1 == fields.size())) return std::nullopt;
    auto field = unescaped(line.substr(0, tab));
    if (!field) return std::nullopt;
    fields[i] = std::move(*field);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  }
  if (fields[0] != arg || (fields[1] != "ok" && fields[1] != "unread")) return std::nullopt;
  HelperAnswer answer{fields[1] == "ok", {}};
  if (answer.read)
    answer.tags = {tag_of(std::move(fields[2])), tag_of(std::move(fields[3])), tag_of(std::move(fields[4])),
                   tag_of(std::move(fields[5]))};
  return answer;
}

HelperDates detail::read_helper_dates(const fs::path& helper, const std::vector<fs::path>& files,
                                      std::chrono::milliseconds file_timeout, std::stop_token stop) {
  HelperDates found;
  std::size_t answered = 0;
  // Leaves the file at `answered` and those after it for exiftool.
  const auto leave_the_rest = [&](const char* what) {
    if (answered < files.size())
      qCDebug(core_log) << "the EXIF helper" << what << files[answered].c_str()
                        << "- it and the rest of its batch go to exiftool";
    found.unread.insert(found.unread.end(), files.begin() + static_cast<std::ptrdiff_t>(answered), files.end());
    return std::move(found);
  };
  if (files.empty()) return found;
  // Absolute, as exiftool is given them; the helper takes any byte but NUL.
  std::vector<std::string> args;
  std::string input;
  for (const auto& file : files) {
    args.push_back(exiftool_file_arg(file));
    input += args.back();
    input += '\0';
  }
  const auto process = stop.stop_requested() ? nullptr : PersistentProcess::start({helper.string()});
  if (!process) return leave_the_rest("could not start for");
  const std::stop_callback kill_on_stop(stop, [&] { process->kill(); });
  // The helper reads all its input before it answers, so this write never
  // waits on an answer nobody reads.
  if (!process->write(input, file_timeout)) return leave_the_rest("took no paths, from");
  process->close_input();

  std::string line, before;
  const auto each_line = [&](std::string_view text) {
    line = text;
    return true;
  };
  for (; answered < files.size(); ++answered) {
    switch (process->read_until_line(before, each_line, EXIFTOOL_TEXT_MAX, file_timeout)) {
      case PersistentProcess::ReadEnd::found:
        break;
      case PersistentProcess::ReadEnd::ended:
        return leave_the_rest("ended on");
      case PersistentProcess::ReadEnd::timed_out:
        return leave_the_rest("stopped answering on");
      case PersistentProcess::ReadEnd::too_long:
        return leave_the_rest("answered garbage for");
    }
    const auto answer = parse_helper_answer(line, args[answered]);
    if (!answer) return leave_the_rest(line.ends_with('\n') ? "answered garbage for" : "ended on");
    if (!answer->read) {
      found.unread.push_back(files[answered]);
    } else if (const auto dt = capture_date(answer->tags)) {
      found.dates.insert_or_assign(files[answered].string(), *dt);
    }
  }
  return found;  // the helper ends by itself, or is killed with `process`
}

}  // namespace quenlix
