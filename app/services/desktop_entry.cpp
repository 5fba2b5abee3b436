/*
 * Turns the text of a desktop entry into a command with a place for files. parse_desktop_entry
 * picks three keys of the main group and undoes their string escapes; parse_exec takes the
 * resulting Exec value, undoes the second layer, the quoting, and replaces field codes word by
 * word. Codes are replaced after the split, so a name or path with spaces stays within one
 * argument.
 */
#include "app/services/desktop_entry.h"

#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // For a blank text the substr below would throw, its start being npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A string value with its escapes undone; any other backslash stays for the
// Exec quoting to read.
std::string unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    // Two backslashes and a $ come out as \$, which exec_words then reads inside quotes as a plain
    // $.
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      default: text += '\\', text += value[i];
    }
  }
  return text;
}

// The Exec value's words, quotes and their escapes undone; nothing when a
// quote is left open.
std::optional<std::vector<std::string>> exec_words(std::string_view exec) {
  constexpr std::string_view QUOTED_ESCAPES = "\"`$\\";
  std::vector<std::string> words;
  std::string word;
  // in_word is kept apart from the word's text so that "" yields an empty argument instead of
  // vanishing.
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    const bool escape = c == '\\' && i + 1 < exec.size();
    // Inside quotes a backslash goes only before one of QUOTED_ESCAPES: "a\b" stays a\b, while the
    // same text without quotes becomes ab.
    if (quoted) {
      if (c == '"')
        quoted = false;
      else if (escape && QUOTED_ESCAPES.find(exec[i + 1]) != std::string_view::npos)
        word += exec[++i];
      else
        word += c;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word.
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (c == '"')
        quoted = true;
      else
        word += escape ? exec[++i] : c;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool is_file_code(std::string_view word) { return word == "%f" || word == "%F" || word == "%u" || word == "%U"; }

// A word with %%, %c and %k replaced and every other field code dropped.
std::string with_codes_replaced(std::string_view word, const QString& name, const fs::path& entry_file) {
  std::string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      text += word[i];
      continue;
    }
    // A % that ends the word has no code after it and is dropped.
    if (++i == word.size()) break;
    if (word[i] == '%') text += '%';
    else if (word[i] == 'c') text += name.toStdString();
    else if (word[i] == 'k') text += entry_file.string();
  }
  return text;
}

}  // namespace

DesktopEntry parse_desktop_entry(std::string_view text) {
  DesktopEntry entry;
  bool in_main_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // A last line without a "\n" must empty the text here: npos + 1 wraps to 0 and the loop would
    // never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    // Keys are compared whole, so a translated Icon[es] does not replace Icon.
    const std::string_view key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    if (key == "Exec") entry.exec = unescaped(value);
    else if (key == "Icon") entry.icon = unescaped(value);
    else if (key == "Hidden") entry.hidden = value == "true";
  }
  return entry;
}

std::optional<Editor> parse_exec(std::string_view exec, const QString& name, const std::string& icon,
                                 const fs::path& entry_file) {
  const std::optional<std::vector<std::string>> words = exec_words(exec);
  if (!words) return std::nullopt;
  Editor editor{name, {}, {}, false};
  bool files_placed = false;
  for (const std::string& word : *words) {
    if (is_file_code(word)) {
      files_placed = true;  // a second file code is dropped
      continue;
    }
    // For "editor -n %U --wait" the head is editor and -n, and the tail is --wait.
    std::vector<std::string>& part = files_placed ? editor.tail : editor.head;
    if (word == "%i") {
      if (!icon.empty()) part.insert(part.end(), {"--icon", icon});
      continue;
    }
    std::string text = with_codes_replaced(word, name, entry_file);
    if (!text.empty() || word.empty()) part.push_back(std::move(text));  // a word of codes alone goes
  }
  // Without a word before the files there is no program to start, so "%f editor" gives nothing.
  if (editor.head.empty()) return std::nullopt;
  return editor;
}

}  // namespace quenlix
