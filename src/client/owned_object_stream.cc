/*
 * Turns paged ListOwnedObjects replies into a sequence read one item at a time. Objects of a page
 * wait in a deque, and a page call is made only when the deque is empty and more pages may follow.
 * The core stream pulls from the wire stream, logs each object and converts it.
 */
#include "client/owned_object_stream.h"

#include "base/log.h"
#include "client/reply_converters.h"
#include "rpc/debug_form.h"
#include "rpc/requests.h"

namespace vorn::client {

OwnedObjectStream::OwnedObjectStream(rpc::ListOwnedObjectsRequest request, PageCall call)
    : request_(std::move(request)), call_(std::move(call)) {
  // Only an absent mask is filled; an empty mask that the caller set is kept.
  if (!request_.has_read_mask()) *request_.mutable_read_mask() = rpc::object_read_mask();
}

asio::awaitable<std::optional<OwnedObjectStream::Item>> OwnedObjectStream::next() {
  if (buffer_.empty()) {
    if (!has_next_page_) co_return std::nullopt;
    // A cancellation ends this wait by an exception and leaves the state as it was.
    auto reply = co_await call_(request_);
    if (!reply.ok()) {
      // Paging stops after a failure, so the status is yielded once and the next call returns
      // nothing.
      request_.clear_page_token();
      has_next_page_ = false;
      co_return Item(base::fail(std::move(reply).error()));
    }
    auto& page = reply.value();
    // Whether another page is asked for depends on the token being present, not on its content.
    has_next_page_ = page.has_next_page_token();
    if (page.has_next_page_token()) {
      request_.set_page_token(page.next_page_token());
    } else {
      request_.clear_page_token();
    }
    // An empty page ends the stream even when it carries a token, so repeated empty pages cannot
    // keep it going.
    if (page.objects().empty()) {
      has_next_page_ = false;
      co_return std::nullopt;
    }
    for (auto& object : *page.mutable_objects()) buffer_.push_back(std::move(object));
  }
  Item item(std::move(buffer_.front()));
  buffer_.pop_front();
  co_return item;
}

asio::awaitable<std::optional<OwnedCoreObjectStream::Item>> OwnedCoreObjectStream::next() {
  auto item = co_await pages_.next();
  if (!item) co_return std::nullopt;
  if (!item->ok()) co_return Item(base::fail(std::move(*item).error()));
  const rpc::Object& wire = item->value();
  base::log::emit_lazy(base::log::Level::Info, kOwnedObjectsLogTarget,
                       [&] { return "Getting object (gas) : " + rpc::debug_form(wire); });
  auto object = object_try_from_proto(wire);
  if (!object.ok()) {
    const auto& error = object.error();
    // The status gets the conversion's message and its debug text as the source. The next call
    // moves on to the following object.
    co_return Item(base::fail(net::Status(net::Code::Unknown, error.message()).with_source(error.debug())));
  }
  co_return Item(std::move(object).value());
}

}  // namespace vorn::client
