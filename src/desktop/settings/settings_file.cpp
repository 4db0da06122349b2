/*
 * Turns a JSON value into indented text and stores it so that the settings path holds either the
 * old contents or the new ones. writeSecretFile encodes the record and hands it to
 * writePrivateFileAtomically, which creates the folders, fills a neighbouring temporary file and
 * swaps it in. Reading returns the raw text and leaves decoding to the caller.
 */
#include "desktop/settings/settings_file.hpp"

#include "core/path.hpp"
#include "desktop/settings/private_file.hpp"
#include "json/writer.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quor::desktop {

namespace fs = std::filesystem;

namespace {

void appendIndented(std::string &out, const json::Json &v, std::size_t depth) {
  bool object = v.is_object();
  // Scalars and empty containers end the recursion, so an empty object stays {} on one line.
  if ((!object && !v.is_array()) || v.empty()) {
    if (object)
      out += "{}";
    else if (v.is_array())
      out += "[]";
    else
      json::appendValue(out, v);
    return;
  }
  out += object ? "{\n" : "[\n";
  bool first = true;
  for (const auto &item : v.items()) {
    if (!first)
      out += ",\n";
    first = false;
    // Members sit one level deeper than their brace: at depth 1 they get 4 spaces and the closing
    // brace gets 2.
    out.append(2 * (depth + 1), ' ');
    if (object) {
      json::appendString(out, item.key());
      out += ": ";
    }
    appendIndented(out, item.value(), depth + 1);
  }
  out += '\n';
  out.append(2 * depth, ' ');
  out += object ? '}' : ']';
}

} // namespace

std::string encodeIndented(const json::Json &value) {
  std::string out;
  appendIndented(out, value, 0);
  return out;
}

Result<void> writeSecretFile(const std::string &path, const json::Json &record) {
  return writePrivateFileAtomically(path, encodeIndented(record));
}

Result<void> writePrivateFileAtomically(const std::string &path, std::string_view text) {
  if (auto r = makePrivateDirs(pathFromUtf8(path).parent_path()); !r)
    return r;
  std::string tmp = path + ".tmp";
  if (auto r = writePrivateFile(tmp, text); !r) {
    removeFile(tmp);
    return r;
  }
  if (auto r = replaceFile(tmp, path); !r) {
    removeFile(tmp);
    return r;
  }
  return {};
}

Result<std::string> readSettingsFile(const std::string &path) {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in)
    return fail(internalError("open " + path + ": cannot read"));
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad())
    return fail(internalError("read " + path + ": failed"));
  return data.str();
}

} // namespace quor::desktop
