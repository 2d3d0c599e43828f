/*
 * Turns a YAML web configuration into a certificate, a key and a table of users with bcrypt
 * hashes, and checks passwords against such hashes. readWebConfig loads the file and passes its
 * text and folder to parseWebConfig, which walks the libyaml tree with a Reader and then loads the
 * two files named for TLS. Failures come back as an empty optional with the reason in the caller's
 * error string, where readWebConfig puts the path in front. Unknown and unsupported keys end the
 * parse instead of being skipped, so a setting cannot be silently without effect.
 */
#include "web_config.h"

#include <crypt.h>
#include <yaml.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace hwexporter {
namespace {

// Owns the libyaml tree. loaded has to be set by hand after a successful yaml_parser_load, since
// there is nothing to delete before that.
struct Document {
    yaml_document_t doc{};
    bool loaded = false;
    ~Document() {
        if (loaded) yaml_document_delete(&doc);
    }
};

// Typed access to the nodes of one document. It keeps references to the document and the error
// string, so both must outlive it. The checking methods return false after writing the error, and
// callers pass that false straight up.
class Reader {
public:
    Reader(yaml_document_t& doc, std::string& error) : doc_(doc), error_(error) {}

    yaml_node_t* node(int index) { return yaml_document_get_node(&doc_, index); }

    // For scalar nodes only, as it reads that member of the union; callers check the type first.
    // The explicit length keeps a NUL byte inside the value.
    std::string scalar(yaml_node_t* n) {
        return std::string(reinterpret_cast<const char*>(n->data.scalar.value), n->data.scalar.length);
    }
    // An empty value (`key:` or `key: null`) stands for an absent section, as in exporter-toolkit.
    bool isNull(yaml_node_t* n) {
        // Plain style means unquoted: a quoted "null" or "" is a text the user wrote and does not
        // count as absent.
        if (n->type != YAML_SCALAR_NODE || n->data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
        std::string v = scalar(n);
        return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
    }
    // libyaml counts lines from 0, people from 1.
    int line(yaml_node_t* n) { return static_cast<int>(n->start_mark.line) + 1; }
    bool fail(yaml_node_t* n, const std::string& message) {
        error_ = "line " + std::to_string(line(n)) + ": " + message;
        return false;
    }

    // Calls `each(key, value)` for every pair of a mapping; keys are scalars, each at most once.
    template <class Each> bool mapping(yaml_node_t* n, const std::string& what, Each each) {
        // An absent section counts as an empty mapping: success, without a call.
        if (isNull(n)) return true;
        if (n->type != YAML_MAPPING_NODE) return fail(n, what + " is not a mapping");
        // libyaml hands over repeated keys as separate pairs. Without this set the later one would
        // quietly win, for instance a second hash for the same user.
        std::set<std::string> seen;
        // top points one past the last pair in use, so an empty mapping skips the loop.
        for (yaml_node_pair_t* p = n->data.mapping.pairs.start; p < n->data.mapping.pairs.top; ++p) {
            yaml_node_t* k = node(p->key);
            yaml_node_t* v = node(p->value);
            if (!k || !v || k->type != YAML_SCALAR_NODE)
                return fail(n, "a key of " + what + " is not a name");
            std::string key = scalar(k);
            if (!seen.insert(key).second) return fail(k, "'" + key + "' is given twice in " + what);
            // The callback has already written the error, so nothing is added here.
            if (!each(key, k, v)) return false;
        }
        return true;
    }
    // An empty value gives an empty string, which parseWebConfig later treats like a missing key.
    bool text(yaml_node_t* v, const std::string& key, std::string& out) {
        if (v->type != YAML_SCALAR_NODE) return fail(v, "'" + key + "' is not a text");
        out = scalar(v);
        return true;
    }

private:
    yaml_document_t& doc_;
    std::string& error_;
};

bool readFile(const std::filesystem::path& path, std::string& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    // An empty file leaves the text empty and still counts as read.
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Checks the outer form and not the characters after the prefix: "$2y$04$" takes 7, the salt 22
// and the digest 31, together 60. The size comes first, so the indexing stays in range.
bool isBcrypt(const std::string& hash) {
    return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
           (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$';
}

// Settings of exporter-toolkit that hwexporter does not carry out: refused, never ignored.
const std::set<std::string> kUnsupportedTls{"cert",
                                            "key",
                                            "client_auth_type",
                                            "client_ca_file",
                                            "client_ca",
                                            "cipher_suites",
                                            "curve_preferences",
                                            "min_version",
                                            "max_version",
                                            "prefer_server_cipher_suites",
                                            "client_allowed_sans"};

} // namespace

std::optional<WebConfig> parseWebConfig(const std::string& text, const std::string& folder,
                                        std::string& error) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) {
        error = "out of memory";
        return std::nullopt;
    }
    // Created only after the initialisation succeeded; from here on each return path frees the
    // parser.
    std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> guard(&parser, yaml_parser_delete);
    // The parser keeps a pointer to the text instead of a copy, so text has to stay unchanged
    // until the load is done.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    Document d;
    if (!yaml_parser_load(&parser, &d.doc)) {
        error = "line " + std::to_string(parser.problem_mark.line + 1) + ": " +
                (parser.problem ? parser.problem : "not YAML");
        return std::nullopt;
    }
    d.loaded = true;
    WebConfig out;
    yaml_node_t* root = yaml_document_get_root_node(&d.doc);
    if (!root) return out; // an empty file: plain HTTP, no authentication
    Reader r(d.doc, error);
    std::string certFile, keyFile;
    bool ok = r.mapping(root, "the file", [&](const std::string& key, yaml_node_t* k, yaml_node_t* v) {
        if (key == "tls_server_config")
            return r.mapping(v, key, [&](const std::string& tk, yaml_node_t* tkn, yaml_node_t* tv) {
                if (tk == "cert_file") return r.text(tv, tk, certFile);
                if (tk == "key_file") return r.text(tv, tk, keyFile);
                // A known setting that is not carried out gets another message than a misspelt
                // one, so the user can tell a limit from a typing error.
                if (kUnsupportedTls.count(tk))
                    return r.fail(tkn, "'" + tk + "' is not supported by hwexporter");
                return r.fail(tkn, "unknown key '" + tk + "' in tls_server_config");
            });
        if (key == "basic_auth_users")
            return r.mapping(v, key, [&](const std::string& user, yaml_node_t* un, yaml_node_t* uv) {
                std::string hash;
                if (!r.text(uv, user, hash)) return false;
                // The message names the user and leaves out the value, which may be a password
                // typed in clear.
                if (!isBcrypt(hash))
                    return r.fail(un, "the password of '" + user + "' is not a bcrypt hash ($2y$...)");
                out.users[user] = hash;
                return true;
            });
        if (key == "http_server_config") {
            // An empty section asks for nothing, so it can be accepted.
            if (r.isNull(v)) return true;
            return r.fail(k, "'http_server_config' (HTTP/2, headers) is not supported by hwexporter");
        }
        return r.fail(k, "unknown key '" + key + "'");
    });
    if (!ok) return std::nullopt;
    // Tested after the whole mapping because the two keys may come in either order. With both
    // empty there is no TLS and no file is read.
    if (certFile.empty() != keyFile.empty()) {
        error = certFile.empty() ? "tls_server_config has a key_file but no cert_file"
                                 : "tls_server_config has a cert_file but no key_file";
        return std::nullopt;
    }
    // With the folder /etc/exporter, tls.crt becomes /etc/exporter/tls.crt, while an absolute path
    // stays as it is. An empty folder leaves the path relative to the working directory.
    auto within = [&](const std::string& p) {
        std::filesystem::path path(p);
        return path.is_absolute() ? path : std::filesystem::path(folder) / path;
    };
    if (!certFile.empty() &&
        (!readFile(within(certFile), out.certificate, error) || !readFile(within(keyFile), out.key, error)))
        return std::nullopt;
    return out;
}

std::optional<WebConfig> readWebConfig(const std::string& path, std::string& error) {
    std::string text;
    if (!readFile(path, text, error)) return std::nullopt;
    auto config = parseWebConfig(text, std::filesystem::path(path).parent_path().string(), error);
    if (!config) error = path + ": " + error;
    return config;
}

bool passwordMatches(const std::string& password, const std::string& hash) {
    // The work area of crypt is large, so it lives on the heap; one for each call also keeps
    // concurrent checks apart.
    auto data = std::make_unique<crypt_data>();
    // The stored hash doubles as the setting: crypt takes the method, cost and salt from its start
    // and returns a complete hash string to compare.
    const char* got = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
    // A hash that crypt cannot use yields null or a string starting with '*', which must not be
    // compared as a result.
    if (!got || got[0] == '*') return false;
    std::string result(got);
    if (result.size() != hash.size()) return false;
    unsigned char diff = 0; // the same time for every wrong password
    // A differing character sets bits in diff that later equal ones cannot clear, so the loop
    // needs no early exit.
    for (std::size_t i = 0; i < hash.size(); ++i)
        diff |= static_cast<unsigned char>(result[i] ^ hash[i]);
    return diff == 0;
}

} // namespace hwexporter
