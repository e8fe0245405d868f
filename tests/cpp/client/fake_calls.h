// An in-process stand-in for the full node's calls: replies scripted per method path, and a
// log of every request as bytes, decoded again with the generated classes.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/query_client.h"
#include "encoding/base58.h"
#include "net/status.h"

namespace vorn::client::testing {

struct ScriptedCalls {
  struct Request {
    std::string path;
    std::string bytes;
  };
  using Outcome = base::Result<CallReply, net::Status>;

  std::map<std::string, std::deque<Outcome>, std::less<>> replies;  // by path, in order
  std::vector<Request> requests;

  template <class M>
  void reply(std::string_view path, const M& message, net::Metadata metadata = {}) {
    replies[std::string(path)].push_back(CallReply{message.SerializeAsString(), std::move(metadata)});
  }
  void reply_bytes(std::string_view path, std::string bytes, net::Metadata metadata = {}) {
    replies[std::string(path)].push_back(CallReply{std::move(bytes), std::move(metadata)});
  }
  void fail(std::string_view path, net::Status status) {
    replies[std::string(path)].push_back(Outcome(base::fail(std::move(status))));
  }
};

// A call that answers from `script` (Unimplemented when nothing is scripted for the path).
inline UnaryCall scripted_call(std::shared_ptr<ScriptedCalls> script) {
  return [script](std::string_view path, std::string request) -> asio::awaitable<base::Result<CallReply, net::Status>> {
    script->requests.push_back({std::string(path), request});
    auto found = script->replies.find(path);
    if (found == script->replies.end() || found->second.empty()) {
      co_return base::fail(net::Status(net::Code::Unimplemented, "nothing scripted"));
    }
    auto outcome = std::move(found->second.front());
    found->second.pop_front();
    co_return outcome;
  };
}

inline std::string hex_id(std::uint8_t last) {
  std::string text(64, '0');
  static const char digits[] = "0123456789abcdef";
  text[62] = digits[last >> 4];
  text[63] = digits[last & 15];
  return text;
}

// A wire object that converts: a Coin owned by an address.
inline rpc::Object wire_object(std::uint8_t id, std::uint64_t version = 1) {
  rpc::Object object;
  object.set_object_id("0x" + hex_id(id));
  object.set_version(version);
  object.set_digest(encoding::encode_base58(std::vector<std::uint8_t>(32, 3)));
  object.mutable_owner()->set_kind(rpc::OWNER_KIND_ADDRESS);
  object.mutable_owner()->set_address(hex_id(0xb1));
  object.set_object_type("Coin");
  object.set_contents(std::string(8, '\x05'));
  object.set_previous_transaction(encoding::encode_base58(std::vector<std::uint8_t>(32, 7)));
  return object;
}

}  // namespace vorn::client::testing
