/*
 * Quotes, splits and escapes command text byte by byte, so multi-byte UTF-8 passes through
 * unchanged. Splitting the output of quote_command_argument gives back the one argument it was
 * made from. desktop_exec_argument quotes first, doubles percent signs next and ends in
 * desktop_value, so a backslash is escaped twice and comes out as four.
 */
#include "shell_menu/command_line.hpp"

namespace vxl::shell_menu {

std::string quote_command_argument(std::string_view argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // For a\"b the one pending backslash becomes three: two read back as one, the third escapes
      // the quotation mark.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '\\') {
      std::size_t count = 0;
      while (i < line.size() && line[i] == '\\') ++count, ++i;
      in_argument = true;
      // Three backslashes and a mark give one backslash and a literal mark. Two give one backslash
      // and leave the mark for the next pass, which toggles quoting.
      if (i < line.size() && line[i] == '"') {
        current.append(count / 2, '\\');
        if (count % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      // Set here too, so "" yields an empty argument instead of none.
      in_argument = true;
      ++i;
      continue;
    }
    if ((c == ' ' || c == '\t') && !quoted) {
      if (in_argument) out.push_back(std::move(current));
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    current += c;
    in_argument = true;
    ++i;
  }
  if (in_argument) out.push_back(std::move(current));
  return out;
}

std::string desktop_exec_argument(std::string_view argument) {
  // Reserved characters of the Exec key; an argument holding one is quoted, and inside the
  // quotes ", `, $ and \ are escaped with a backslash.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string exec;
  if (quote) exec += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (quote) exec += '"';
  // A literal percent sign is written "%%"; then the whole is escaped as a string value.
  std::string doubled;
  for (char c : exec) {
    doubled += c;
    // A lone percent sign would start a field code, so 50% is written 50%%.
    if (c == '%') doubled += '%';
  }
  return desktop_value(doubled);
}

std::string desktop_value(std::string_view text, bool list_item) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ';': out += list_item ? "\\;" : ";"; break;
      default: out += c;
    }
  }
  // Readers ignore spaces after the key's equals sign, so a leading one survives only as \s.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string shell_argument(std::string_view argument) {
  std::string out = "'";
  for (char c : argument) {
    // Nothing can be escaped inside single quotes, so the string closes, adds \' and reopens: it's
    // becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

}  // namespace vxl::shell_menu
