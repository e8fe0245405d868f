// Fuzz target of mnemonic phrases and derivation paths on arbitrary text. A phrase that
// parses must give the same words when its normalised text is parsed again, and a seed;
// a path that parses must print as text that parses to the same path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "keys/key_derive.h"
#include "keys/mnemonic.h"

namespace {

using vorn::fuzz::check;
using namespace vorn::keys;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)nfkd(text);
  if (auto m = Mnemonic::parse(text); m.ok()) {
    auto again = Mnemonic::parse(m->phrase());
    check(again.ok() && again->phrase() == m->phrase(), "phrase does not parse to itself", m->phrase());
    check(m->word_count() >= 12 && m->word_count() <= 24 && m->word_count() % 3 == 0, "word count");
    (void)m->to_seed(text.substr(0, 16));
  }
  if (auto p = DerivationPath::parse(text); p.ok()) {
    auto again = DerivationPath::parse(p->to_string());
    check(again.ok() && *again == *p, "path does not parse to itself", p->to_string());
    (void)validate_path(vorn::types::SignatureScheme::Ed25519, *p);
  }
  return 0;
}
