// The web configuration file Prometheus exporters share (--web.config.file): TLS and basic
// authentication, in the shape exporter-toolkit reads.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace hwexporter {

struct WebConfig {
    // PEM texts; both empty when the file asks for no TLS.
    std::string certificate, key;
    std::map<std::string, std::string> users; // name -> bcrypt hash; empty: no authentication
};

// Reads the file strictly, as exporter-toolkit does: an unknown key, a key given twice or a value of
// the wrong kind is an error, and so is a setting this exporter does not carry out (client
// certificates, protocol versions, cipher suites, headers), rather than served without it.
// cert_file and key_file are relative to the file's folder. Nothing with `error` on failure.
std::optional<WebConfig> readWebConfig(const std::string& path, std::string& error);
// The same from a text; `folder` is where relative paths start.
std::optional<WebConfig> parseWebConfig(const std::string& text, const std::string& folder,
                                        std::string& error);

// Whether `password` matches the bcrypt (or other crypt(3)) `hash`.
bool passwordMatches(const std::string& password, const std::string& hash);

} // namespace hwexporter
