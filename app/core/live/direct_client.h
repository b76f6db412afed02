// A service client of requests alone, without an event loop: each request
// runs on the request thread (link::RequestClient) and its reply is handed
// over there, not on a main thread. For the command-line tools and the
// tests that wait for their answers; the application's client is
// qt::ServiceLink. It has no event connection: start() does nothing.
#pragma once

#include <string>
#include <utility>

#include "core/link/requests.h"
#include "core/live/service_client.h"

namespace app::live {

class DirectClient final : public ServiceClient {
 public:
  explicit DirectClient(std::string socketPath) : requests_(std::move(socketPath)) {}

  void start() override {}
  void request(::korvanelle::v1::Request request, Reply done) override {
    requests_.exchange(std::move(request), std::move(done));
  }

 private:
  link::RequestClient requests_;
};

}  // namespace app::live
