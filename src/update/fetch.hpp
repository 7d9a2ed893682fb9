#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "support/result.hpp"

namespace update {

enum class TimeLimit {
  kWholeRequest,  // the request must be over within the time-out
  // A transfer may take longer, but not stay below kMinimumRate for the time-out, nor take
  // longer than kLongestTransfer in all.
  kStall,
};

// Below this many bytes a second a download is as good as stalled.
inline constexpr long kMinimumRate = 1024;
inline constexpr std::chrono::hours kLongestTransfer{2};

struct FetchOptions {
  std::chrono::seconds timeout{30};
  TimeLimit limit = TimeLimit::kWholeRequest;
  std::size_t max_body = 0;     // a longer body fails the request
  std::string accept;           // the Accept header; none when empty
  std::string ca_certificates;  // as support::ca_certificates_with gives them; empty: system
  std::stop_token stop{};       // once requested, the transfer gives up within about a second
};

struct FetchResponse {
  long status = 0;
  std::string body;
};

// A GET over https only: redirects are followed only to https addresses, and no proxy is
// consulted but the environment's, as curl reads it. The whole body is kept in memory. The
// error is curl's text.
support::Result<FetchResponse> fetch(const std::string& url, const FetchOptions& options);

}  // namespace update
