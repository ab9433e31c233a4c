// info --format: a line of text with the fields of each file put in, as identify's
// -format does with its own letters.

#include <cstdio>

#include "describe.h"

namespace orl::cli {
namespace {

// The JSON field of each letter.
const char* LetterField(char letter) {
  // These names are keys of the JSON that info builds for a file, and nullptr is what makes Walk
  // reject a letter, so a letter added here is at once accepted by CheckFormat and rendered by
  // RenderFormat.
  switch (letter) {
    case 'f': return "path";
    case 'w': return "width";
    case 'h': return "height";
    case 'k': return "kind";
    case 'b': return "bit_count";
    case 'c': return "compression_name";
    case 'm': return "container";
    case 'n': return "images";
    case 's': return "file_size";
    case 'x': return "x_dpi";
    case 'y': return "y_dpi";
    default: return nullptr;
  }
}

// Strings come out without their JSON quotes, and null or a field not found as nothing.
std::string Text(const ordered_json* value) {
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  // Ten significant digits drop both rounding noise and a needless fraction: 96.0 gives 96.
  if (value->is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value->get<double>());
    return text;
  }
  // Integers, booleans, arrays and objects as JSON on one line; the replace handler matters
  // because dump throws on invalid UTF-8 by default.
  return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Walks the format: text goes to `text`, each field name to `field`. False at the
// first unknown letter or unclosed %[, with `error` set.
template <typename Text, typename Field>
bool Walk(const std::string& format, std::string& error, Text text, Field field) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A backslash at the very end fails this test and is printed as itself; an escape other than
    // the three keeps both characters, so \q stays \q.
    if (c == '\\' && i + 1 < format.size()) {
      const char e = format[++i];
      text(e == 'n' ? "\n" : e == 't' ? "\t" : e == '\\' ? "\\" : std::string{'\\', e});
    } else if (c != '%') {
      text(std::string(1, c));
    } else if (i + 1 == format.size()) {
      error = "the format ends in %";
      return false;
    } else if (format[i + 1] == '%') {
      text("%");
      ++i;
    } else if (format[i + 1] == '[') {
      // For "%[a.b]" at i = 0, close is 5 and the name is the 3 characters from 2; i then moves to
      // the bracket and the loop steps past it. The name is not checked, as which fields exist
      // depends on the file.
      const std::size_t close = format.find(']', i + 2);
      if (close == std::string::npos) {
        error = "the format has a %[ without its ]";
        return false;
      }
      field(format.substr(i + 2, close - i - 2));
      i = close;
    } else if (const char* name = LetterField(format[i + 1])) {
      field(name);
      ++i;
    } else {
      error = std::string("the format has the unknown field %") + format[i + 1];
      return false;
    }
  }
  return true;
}

}  // namespace

// Goes down one part of the name at a time: "entries.0.kind" takes the key entries, element 0 of
// that array, then the key kind. The pointer returned points into `fields` and lasts only as long
// as that value is left unchanged.
const ordered_json* FindField(const ordered_json& fields, const std::string& name) {
  const ordered_json* at = &fields;
  std::size_t start = 0;
  while (at != nullptr) {
    const std::size_t dot = name.find('.', start);
    const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (at->is_object()) {
      const auto it = at->find(part);
      // The limit of 8 digits keeps std::stoul from throwing on a long number; an index past the
      // end ends in null.
      at = it != at->end() ? &*it : nullptr;
    } else if (at->is_array() && !part.empty() && part.find_first_not_of("0123456789") == std::string::npos &&
               part.size() < 9 && std::stoul(part) < at->size()) {
      at = &(*at)[std::stoul(part)];
    } else {
      at = nullptr;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return at;
}

bool CheckFormat(const std::string& format, std::string& error) {
  // The same walk as rendering, with nothing done for text or fields, so the two cannot disagree
  // on what is valid.
  return Walk(format, error, [](const std::string&) {}, [](const std::string&) {});
}

std::string RenderFormat(const std::string& format, const ordered_json& fields) {
  std::string out, error;
  // The result of the walk is dropped: a bad format would give the text up to its error, so
  // CheckFormat has to pass first.
  Walk(format, error, [&](const std::string& text) { out += text; },
       [&](const std::string& name) { out += Text(FindField(fields, name)); });
  return out;
}

}  // namespace orl::cli
