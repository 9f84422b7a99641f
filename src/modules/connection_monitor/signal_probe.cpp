/*
 * Posts a fixed body to two hosts and turns the number of expected refusals into a status word
 * with a count. The hosts are asked in turn, each with a newly built client, and a failed client
 * or request simply counts as no answer.
 */
#include "modules/connection_monitor/signal_probe.hpp"

#include "modules/vps_client/pinned_client.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"

namespace korvex::connection_monitor {

SignalProbeSettings SignalProbeSettings::standard() {
  const auto& urls = platform::service_urls();
  SignalProbeSettings settings;
  settings.hosts = {urls.url(platform::Service::signal_a), urls.url(platform::Service::signal_b)};
  settings.extra_anchor = platform::HttpClientOptions::extra_ca_file_seam();
  return settings;
}

// Strips all trailing slashes, not just one, because the path brings its own.
std::string signal_probe_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(kSignalPath);
}

bool signal_host_answers(std::string_view base_url, const SignalProbeSettings& settings) {
  auto client = vps_client::build_service_client(settings.limit, settings.extra_anchor);
  if (!client) return false;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = signal_probe_url(base_url);
  request.json_body = std::string(kSignalProbeBody);
  auto reply = client->send(request);
  // The reply is tested first, since a failed send has no status to read.
  return reply && reply->status == 403 && reply->text().find(kSignalRefusalMarker) != std::string::npos;
}

CheckState check_signal_service(const SignalProbeSettings& settings) {
  int answering = 0;
  for (const auto& host : settings.hosts)
    if (signal_host_answers(host, settings)) ++answering;
  // The count is the index, so this table and the "/2" depend on there being exactly two hosts.
  static constexpr std::array<std::string_view, 3> kStates = {"error", "warn", "ok"};
  return {std::string(kStates[answering]), std::to_string(answering) + "/2"};
}

}  // namespace korvex::connection_monitor
