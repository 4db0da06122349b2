/*
 * Runs the command-line tool that lists, exports, restores and checks the copies in the workspace
 * database. The first argument picks the command, and each command parses its own arguments before
 * it opens the database, so a usage error leaves the database alone. Results go to stdout, errors
 * and the confirmation prompt to stderr, which keeps exported bytes and JSON listings usable in a
 * pipe. Store errors become a printed message and the failure exit code through shared helpers.
 */
#include "desktop/workspace_cli.hpp"

#include "desktop/paths.hpp"
#include "desktop/settings/settings_file.hpp"
#include "desktop/workspace_document.hpp"
#include "desktop/workspace_listing.hpp"
#include "service/env.hpp"
#include "text/utf8.hpp"
#include "workspace/store.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quor::desktop {

namespace {

// Goes to stdout when asked for and to stderr after a usage error.
constexpr const char *kUsage =
    "用法：quorvel workspace <命令> [选项]\n"
    "\n"
    "直接处理数据文件夹中的 workspace.db，澄篇正在运行时也可以使用：\n"
    "  list [--json]                  列出当前副本、每个备份和每个快照：编号、时间（本地和 "
    "UTC）、版本、大小，新的在前\n"
    "  export [--backup 编号] [文件]  "
    "导出当前副本（或指定的备份、快照），与编辑器恢复时得到的内容逐字节相同；\n"
    "                                 不给文件时写到标准输出，末尾不加换行\n"
    "  restore 编号 [--yes]           把这个备份或快照设为当前副本，被替换的副本另存为快照，"
    "也仍留在备份中；不加 --yes 时先确认\n"
    "  check                          检查数据库的完整性，以及每份副本是否都是一个 JSON 值\n"
    "\n"
    "编号：备份是 list 列出的数字（也可写成 b12），快照是 s 开头的编号（如 s7）。\n"
    "数据文件夹：QUOR_DATA_DIR，未设置时为用户配置文件夹下的 Quorvel。\n"
    "退出状态：0 成功；1 失败（原因写到标准错误）；2 用法错误。\n";

constexpr const char *kSummary =
    "\n"
    "Workspace rescue (works on the data folder's workspace.db, running or not):\n"
    "  quorvel workspace list [--json]\n"
    "  quorvel workspace export [--backup ID] [FILE]\n"
    "  quorvel workspace restore ID [--yes]\n"
    "  quorvel workspace check\n"
    "  quorvel workspace --help     details\n";

using Args = std::span<const std::string_view>;

void say(std::FILE *to, const std::string &line) {
  std::fputs(line.c_str(), to);
  std::fputc('\n', to);
}

int failure(const std::string &message) {
  say(stderr, message);
  return kExitFailure;
}

int usageError(const std::string &message) {
  say(stderr, message);
  std::fputs("\n", stderr);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// A backup's number as list shows it ("12"), or any version id ("b12", "s7").
std::optional<workspace::VersionId> parseId(std::string_view text) {
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first character that does not fit, so the end test is what keeps "12x"
  // from passing as 12. Zero, negative and overflowing numbers fail here too and are left to
  // parseVersionId, as are "b12" and "s7".
  if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && id > 0)
    return workspace::VersionId{workspace::VersionKind::Backup, id};
  return workspace::parseVersionId(text);
}

// "备份 12" or "快照 s7", as the listing names them.
std::string versionName(workspace::VersionId id) {
  return id.kind == workspace::VersionKind::Backup ? "备份 " + std::to_string(id.id)
                                                   : "快照 " + workspace::versionIdText(id);
}

std::filesystem::path databasePath() {
  return std::filesystem::path(dataDirLocation()) / workspace::kDatabaseFileName;
}

// SQLite's text after what failed, and what to do about a held lock.
std::string storeFailure(const std::string &what, const Error &e) {
  std::string line = what + "：" + e.text();
  // The hint hangs on the words of the message: "database is locked" gets it, other texts end
  // after the reason.
  if (e.text().find("locked") != std::string::npos || e.text().find("busy") != std::string::npos)
    line += "（数据库正被另一个程序占用，请稍后再试）";
  return line;
}

// Keeps the path beside the store, since messages after a successful open still name the file.
struct Opened {
  std::unique_ptr<workspace::Store> store;
  std::filesystem::path path;
};

// Fails with the whole line to show.
Result<Opened> openStore() {
  Opened out{nullptr, databasePath()};
  auto store = workspace::Store::openExisting(out.path);
  if (!store) {
    // The store's own refusals name the file and say what is wrong; SQLite's texts
    // need both.
    const Error &e = store.error();
    if (e.kind == ErrorKind::NotFound || e.kind == ErrorKind::Invalid)
      return fail(e);
    return fail(internalError(storeFailure("无法打开工作区数据库 " + out.path.string(), e)));
  }
  out.store = std::move(*store);
  return out;
}

// --- list ---

int listCommand(Args args) {
  bool asJSON = false;
  for (auto arg : args) {
    if (arg == "--json")
      asJSON = true;
    else
      return usageError("list 不认识参数：" + std::string(arg));
  }
  auto opened = openStore();
  if (!opened)
    return failure(opened.error().text());
  WorkspaceListing listing{opened->path.string(), std::nullopt, {}, {}};
  auto current = opened->store->currentInfo();
  if (!current)
    return failure(storeFailure("读取当前副本失败", current.error()));
  listing.current = std::move(*current);
  auto backups = opened->store->backups();
  if (!backups)
    return failure(storeFailure("读取备份列表失败", backups.error()));
  listing.backups = std::move(*backups);
  auto versions = opened->store->versions();
  if (!versions)
    return failure(storeFailure("读取快照列表失败", versions.error()));
  // versions() gives backups and snapshots together, and the backups already have their own list;
  // without this filter they would show up among the snapshots as well.
  std::erase_if(*versions, [](const workspace::VersionEntry &v) {
    return v.id.kind != workspace::VersionKind::Snapshot;
  });
  listing.snapshots = std::move(*versions);
  std::fputs((asJSON ? listingJSON(listing) : listingTable(listing)).c_str(), stdout);
  return kExitOk;
}

// --- export ---

// The copy the editor's restore would get (the current copy, else the newest backup),
// or the version asked for.
Result<workspace::Backup> copyToExport(workspace::Store &store,
                                       std::optional<workspace::VersionId> id) {
  auto copy = id ? store.versionById(*id) : store.current();
  // The fallback needs a read that succeeded and found nothing. A failed read of the current copy
  // is reported, not hidden behind an older backup, and a version asked for by id is not replaced
  // by another.
  if (copy && !*copy && !id)
    copy = store.latest();
  if (!copy)
    return fail(internalError(storeFailure("读取副本失败", copy.error())));
  if (!*copy)
    return fail(id ? workspace::noSuchVersion(*id) : internalError(workspace::kNoCopyYet));
  return std::move(**copy);
}

Result<void> writeStdout(std::string_view bytes) {
  // The flush is part of the test: fwrite may only fill the buffer, and a full disk or closed pipe
  // would show up afterwards.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0)
    return fail(internalError("写入标准输出失败"));
  return {};
}

int exportCommand(Args args) {
  std::optional<workspace::VersionId> id;
  std::optional<std::string> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--backup" || arg.starts_with("--backup=")) {
      // Stepping i here uses up the value, so the loop does not take it for the file name:
      // "--backup 12 out.json" gives id 12 and file out.json. When the option is repeated, the
      // last one counts.
      std::string_view value = arg == "--backup" ? (i + 1 < args.size() ? args[++i] : "")
                                                 : arg.substr(std::string_view("--backup=").size());
      id = parseId(value);
      if (!id)
        return usageError("编号必须是正整数或 s 开头的快照编号：" + std::string(value));
    } else if (arg.starts_with("-")) {
      return usageError("export 不认识选项：" + std::string(arg));
    } else if (file) {
      return usageError("export 只接受一个文件：" + std::string(arg));
    } else {
      file = std::string(arg);
    }
  }
  auto opened = openStore();
  if (!opened)
    return failure(opened.error().text());
  auto copy = copyToExport(*opened->store, id);
  if (!copy)
    return failure(copy.error().text());
  std::string document;
  // Room for the content plus an eighth and 64 bytes, to spare regrowth: 8000 bytes reserve 9064.
  // It is an estimate, not a limit.
  document.reserve(copy->content.size() + copy->content.size() / 8 + 64);
  // The whole document is built before anything is written, so a copy that is not JSON leaves
  // neither partial output nor a changed file.
  if (auto r = appendRestorableDocument(document, copy->content); !r)
    return failure("这份副本不是合法的 JSON，无法导出：" + r.error().text());
  if (!file) {
    // No success line on this path: it would end up among the exported bytes.
    auto written = writeStdout(document);
    return written ? kExitOk : failure(written.error().text());
  }
  // The settings helper replaces the target in one step, makes it readable by the owner only and
  // creates missing folders in its path.
  if (auto r = writePrivateFileAtomically(*file, document); !r)
    return failure("导出失败，" + *file + " 保持原样：" + r.error().text());
  say(stdout, "已导出到 " + *file + "（" + std::to_string(document.size()) + " 字节）");
  return kExitOk;
}

// --- restore ---

std::string describe(const workspace::BackupInfo &info) {
  return localTimeText(info.createdAt) + "（UTC " + info.createdAt + "），版本 " +
         (info.appVersion.empty() ? "-" : info.appVersion) + "，" + sizeText(info.bytes);
}

bool confirmed() {
  std::fputs("确认恢复吗？输入 y 继续：", stderr);
  std::fflush(stderr);
  char line[64] = {};
  // End of input counts as no, so an unattended run needs --yes or a piped answer.
  if (!std::fgets(line, sizeof line, stdin)) {
    std::fputc('\n', stderr); // nothing was typed, not even the line's end
    return false;
  }
  // Trimming drops the newline that fgets keeps, and lower-casing lets "Y" and "YES" through.
  std::string answer = text::toLower(std::string(text::trimSpace(line)));
  return answer == "y" || answer == "yes" || answer == "是";
}

int restoreCommand(Args args) {
  std::optional<workspace::VersionId> id;
  bool yes = false;
  for (auto arg : args) {
    if (arg == "--yes" || arg == "-y")
      yes = true;
    else if (arg.starts_with("-"))
      return usageError("restore 不认识选项：" + std::string(arg));
    else if (id)
      return usageError("restore 只接受一个编号：" + std::string(arg));
    else if (!(id = parseId(arg)))
      return usageError("编号必须是正整数或 s 开头的快照编号：" + std::string(arg));
  }
  if (!id)
    return usageError("restore 需要一个备份编号（见 quorvel workspace list）");
  auto opened = openStore();
  if (!opened)
    return failure(opened.error().text());
  auto &store = *opened->store;
  // Looked up even with --yes, so an unknown number is refused before restore is called; the
  // prompt also describes the copy from this.
  auto source = store.versionById(*id);
  if (!source)
    return failure(storeFailure("读取副本失败", source.error()));
  if (!*source)
    return failure(workspace::noSuchVersion(*id).text());
  if (!yes) {
    say(stderr, "将把" + versionName(*id) + " 设为当前副本：" + describe(**source) +
                    "。被替换的当前副本会留在备份中。");
    // Declining exits with the failure code, so a script can tell it from a restore that took
    // place.
    if (!confirmed())
      return failure("已取消，什么也没有改动。");
  }
  auto restored = store.restore(*id);
  if (!restored)
    return failure(storeFailure("恢复失败，什么也没有改动", restored.error()));
  // Describes the copy that restore reports as current, not the source read earlier.
  say(stdout, "已把" + versionName(*id) + " 设为当前副本：" + describe(restored->current) + "。");
  say(stdout,
      restored->keptReplaced ? "被替换的副本已另存为一个新备份。" : "被替换的副本原本就在备份中。");
  say(stdout, "澄篇正在运行时，请重新打开窗口载入恢复的副本，以免编辑器的自动保存再次覆盖它。");
  return kExitOk;
}

// --- check ---

int checkCommand(Args args) {
  if (!args.empty())
    return usageError("check 不接受参数：" + std::string(args.front()));
  auto opened = openStore();
  if (!opened)
    return failure(opened.error().text());
  auto &store = *opened->store;
  std::vector<std::string> problems;
  // Being unable to run the integrity check ends the command, whereas its findings are collected
  // with the rest, so that one run shows them all.
  auto integrity = store.integrityProblems();
  if (!integrity)
    return failure(storeFailure("完整性检查无法进行", integrity.error()));
  for (const auto &finding : *integrity)
    problems.push_back("SQLite 完整性检查：" + finding);

  std::string scratch;
  // Adds to problems instead of stopping, so one broken copy does not keep the others from being
  // checked.
  auto checkCopy = [&](const std::string &name,
                       const Result<std::optional<workspace::Backup>> &copy) {
    if (!copy)
      return problems.push_back(storeFailure(name + "无法读取", copy.error()));
    // The converted text is thrown away; only whether it converts matters. One buffer serves all
    // the copies, so it is emptied before each.
    scratch.clear();
    // An absent copy is no problem: there may be no current one yet, and a version can go away
    // between the listing and this read while the application runs.
    if (*copy)
      if (auto r = appendRestorableDocument(scratch, (*copy)->content); !r)
        problems.push_back(name + "不是一个 JSON 值：" + r.error().text());
  };
  checkCopy("当前副本", store.current());
  auto versions = store.versions();
  if (!versions)
    return failure(storeFailure("读取副本列表失败", versions.error()));
  for (const auto &version : *versions)
    checkCopy(versionName(version.id) + " ", store.versionById(version.id));

  if (problems.empty()) {
    // Only snapshots are counted and the rest are taken as backups: 12 versions with 3 snapshots
    // print 9 and 3.
    const auto snapshots = std::ranges::count_if(
        *versions, [](const auto &v) { return v.id.kind == workspace::VersionKind::Snapshot; });
    say(stdout, "工作区数据库完好：" + opened->path.string() + "，" +
                    std::to_string(std::ssize(*versions) - snapshots) + " 个备份，" +
                    std::to_string(snapshots) + " 个快照。");
    return kExitOk;
  }
  for (const auto &p : problems)
    say(stderr, p);
  return failure("发现 " + std::to_string(problems.size()) + " 个问题：" + opened->path.string());
}

} // namespace

int runWorkspaceCommand(Args args) {
  if (args.empty())
    return usageError("缺少命令。");
  const std::string_view command = args.front();
  // Help is answered before the environment files are read, so it does not depend on the data
  // folder.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // The host reads the data folder's location from these files too.
  service::loadDotEnvNearby();
  Args rest = args.subspan(1);
  if (command == "list")
    return listCommand(rest);
  if (command == "export")
    return exportCommand(rest);
  if (command == "restore")
    return restoreCommand(rest);
  if (command == "check")
    return checkCommand(rest);
  return usageError("未知命令：" + std::string(command));
}

const char *workspaceHelpSummary() {
  return kSummary;
}

} // namespace quor::desktop
