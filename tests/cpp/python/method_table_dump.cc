// Prints the compiled method tables of the Python classes as one JSON object, for
// tests/python/test_method_table_transcription.py: per class its name, constructor
// text signature and documentation, and its rows in table order (kind, text
// signature, documentation, and whether the parsed signature makes it static).
#include <iostream>
#include <string>
#include <string_view>

#include "python/client/client_table.h"
#include "python/keypair/keypair_table.h"
#include "support/json_text.h"

namespace {

using namespace vorn::python;

using vorn::test::json_quoted;

std::string kind_name(MethodKind kind) {
  switch (kind) {
    case MethodKind::Sync: return "Sync";
    case MethodKind::Async: return "Async";
  }
  return "?";
}

std::string class_json(const ClassSpec& cls) {
  std::string out = "{\"name\": " + json_quoted(cls.name) +
                    ", \"constructor_signature\": " + json_quoted(cls.constructor_signature) +
                    ", \"description\": " + json_quoted(cls.description) + ", \"methods\": [";
  for (size_t i = 0; i < cls.methods.size(); ++i) {
    const MethodSpec& method = cls.methods[i];
    if (i) out += ", ";
    out += "{\"kind\": " + json_quoted(kind_name(method.kind)) +
           ", \"text_signature\": " + json_quoted(method.text_signature) +
           ", \"description\": " + json_quoted(method.description) +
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
