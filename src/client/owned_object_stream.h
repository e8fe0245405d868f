// Paging through the objects an address owns. ListOwnedObjects answers one page and a
// continuation token; the streams below turn the pages into one lazy sequence. A page is
// requested only when the objects of the last one have all been taken and another item is
// asked for; no lock is held between pages.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/status.h"
#include "types/object.h"
#include "vorn/rpc/object.pb.h"
#include "vorn/rpc/state_service.pb.h"

namespace vorn::client {

// The target under which the listing logs the objects it converts.
inline constexpr std::string_view kOwnedObjectsLogTarget = "client::owned_objects";

// One ListOwnedObjects call.
using PageCall = std::function<asio::awaitable<base::Result<rpc::ListOwnedObjectsResponse, net::Status>>(
    rpc::ListOwnedObjectsRequest)>;

// The wire objects of every page, in reply order, or the status of the page call that failed.
// Single consumer. Rules:
// - any token in a reply, even an empty one, asks for another page; a reply without objects
//   ends the stream whatever its token;
// - a failed page is yielded once as a status and then the stream ends;
// - a `next` cancelled while its page call runs changes nothing: the next `next` asks for
//   the same page again.
class OwnedObjectStream {
 public:
  using Item = base::Result<rpc::Object, net::Status>;

  // Takes the caller's request (owner, page size, object type, read mask and first token);
  // a request without a read mask gets the object paths of a single object lookup, a mask
  // present but empty is sent as it is. Makes no call.
  OwnedObjectStream(rpc::ListOwnedObjectsRequest request, PageCall call);

  // The next item, or nothing at the end.
  asio::awaitable<std::optional<Item>> next();

 private:
  rpc::ListOwnedObjectsRequest request_;  // its page_token advances page by page
  PageCall call_;
  std::deque<rpc::Object> buffer_;
  bool has_next_page_ = true;
};

// The owned objects as core objects. A status from the pages passes unchanged; an object that
// does not convert becomes one Unknown status with the conversion's text, and the stream goes
// on. Each wire object is logged (INFO) before it is converted.
class OwnedCoreObjectStream {
 public:
  using Item = base::Result<types::Object, net::Status>;

  explicit OwnedCoreObjectStream(OwnedObjectStream pages) : pages_(std::move(pages)) {}

  asio::awaitable<std::optional<Item>> next();

 private:
  OwnedObjectStream pages_;
};

}  // namespace vorn::client
