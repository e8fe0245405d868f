// Prints the compiled method tables of the Python classes as one JSON object, for
// tests/python/test_method_table_transcription.py: per class its name, constructor
// text signature and documentation, and its rows in table order (kind, text
// signature, documentation, and whether the parsed signature makes it static).
#include <iostream>
#include <string>
#include <string_view>

#include "python/client_table.h"
#include "python/keypair_table.h"

namespace {

using namespace vorn::python;

std::string quoted(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += kDigits[(c >> 4) & 15];
      out += kDigits[c & 15];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string kind_name(MethodKind kind) {
  switch (kind) {
    case MethodKind::kSync: return "Sync";
    case MethodKind::kAsync: return "Async";
  }
  return "?";
}

std::string class_json(const ClassSpec& cls) {
  std::string out = "{\"name\": " + quoted(cls.name) +
                    ", \"constructor_signature\": " + quoted(cls.constructor_signature) +
                    ", \"description\": " + quoted(cls.description) + ", \"methods\": [";
  for (size_t i = 0; i < cls.methods.size(); ++i) {
    const MethodSpec& method = cls.methods[i];
    if (i) out += ", ";
    out += "{\"kind\": " + quoted(kind_name(method.kind)) + ", \"text_signature\": " + quoted(method.text_signature) +
           ", \"description\": " + quoted(method.description) +
           ", \"static\": " + (method.is_static() ? "true" : "false") + "}";
  }
  return out + "]}";
}

}  // namespace

int main() {
  std::cout << "{\"Keypair\": " << class_json(kKeypairClass) << ", \"VornClient\": " << class_json(kVornClientClass)
            << "}\n";
  return 0;
}
