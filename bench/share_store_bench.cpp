/* Reading an smb.conf of 100 and 2,000 shares into the share store and
 * dumping the store back, each beside a baseline in the same run: parsing
 * the same file into the same records in memory (sections split, keys and
 * values trimmed, user lists cleaned of repeats, access type, listing and
 * FTP bits derived, the reserved sections kept as lines, each record under
 * its upper-cased name), and writing the same lines to a temporary sibling
 * that is synced and renamed into place, as the dump does. Both should grow
 * linearly with the shares.
 *
 * Run from the build tree: the program lays out an appliance root with the
 * account fixture and re-runs itself inside the sandbox. Each size reports
 * the store's time, the baseline's and their ratio (store / baseline). */
#include "qelo/share.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "bench_sandbox.h"

namespace
{

constexpr char kTree[] = "/tmp/bench.qeloshare";
constexpr char kCopy[] = "/usr/qelo/etc/smb.copy";
constexpr char kCopyTmp[] = "/usr/qelo/etc/smb.copy.tmp";

using qelo::bench::Seconds;

/* n shares in the writer's form, their lists naming the fixture's users
 * and groups. */
void Lay(int64_t n)
{
	std::string text = "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n";
	for (int64_t i = 0; i < n; i++) {
		std::string name = "share" + std::to_string(i);
		text += "[" + name +
		        "]\n\tinvalid users=nobody,@dev,nobody\n"
		        "\tvalid users=nobody,bob,alice,@staff,nobody\n"
		        "\tcomment=\"Folder " +
		        std::to_string(i) + "\"\n\tpath=/volume1/" + name +
		        "\n\tguest ok=no\n\tbrowseable=yes\n\tftp disable list=no\n"
		        "\tftp disable modify=yes\n\tftp disable download=no\n"
		        "\tread list=nobody,bob,nobody\n\twrite list=nobody,alice,@staff,nobody\n"
		        "\twriteable=no\n";
	}
	FILE *fp = std::fopen(QELO_SHARE_CONF, "w");
	if (!fp || std::fwrite(text.data(), 1, text.size(), fp) != text.size() ||
	    std::fclose(fp) != 0)
		std::abort();
}

/* A share as the store records it. */
struct Record {
	std::string name, comment, path, invalid_users, write_list, read_list;
	int type = 0, browseable = 0, ftp_disable = 0;
};

std::string_view Trim(std::string_view s)
{
	while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
		s.remove_prefix(1);
	while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
		s.remove_suffix(1);
	if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
		s = s.substr(1, s.size() - 2);
	return s;
}

/* A comma-separated list with each entry kept once, in order. */
std::string Unique(std::string_view list)
{
	std::vector<std::string_view> seen;
	std::string out;
	for (size_t from = 0; from <= list.size();) {
		size_t comma = std::min(list.find(',', from), list.size());
		std::string_view entry = list.substr(from, comma - from);
		from = comma + 1;
		if (entry.empty() || std::find(seen.begin(), seen.end(), entry) != seen.end())
			continue;
		seen.push_back(entry);
		out += out.empty() ? "" : ",";
		out += entry;
	}
	return out;
}

bool HasEntry(std::string_view list, std::string_view entry)
{
	return ("," + std::string(list) + ",").find("," + std::string(entry) + ",") !=
	       std::string::npos;
}

/* The record's derived fields from its keys. */
void Finish(Record &r, const std::map<std::string, std::string> &keys)
{
	auto get = [&](const char *k) {
		auto it = keys.find(k);
		return it == keys.end() ? std::string() : it->second;
	};
	r.comment = get("comment");
	r.path = get("path");
	r.invalid_users = Unique(get("invalid users"));
	r.write_list = Unique(get("write list"));
	r.read_list = Unique(get("read list"));
	r.type = HasEntry(r.invalid_users, "@users") ? 4
	         : HasEntry(r.write_list, "@users")  ? 2
	         : HasEntry(r.read_list, "@users")   ? 1
	         : get("guest ok") != "yes"          ? 4
	         : get("writeable") == "yes"         ? 2
	                                             : 1;
	r.browseable = get("browseable") != "no";
	r.ftp_disable = (get("ftp disable list") == "yes" ? 1 : 0) |
	                (get("ftp disable modify") == "yes" ? 2 : 0) |
	                (get("ftp disable download") == "yes" ? 4 : 0);
}

/* Parses the file into records by upper-cased share name, the reserved
 * sections into their lines: the number of records. */
size_t BaselineRead()
{
	FILE *fp = std::fopen(QELO_SHARE_CONF, "re");
	if (!fp)
		std::abort();
	std::map<std::string, Record> shares;
	std::map<std::string, std::vector<std::string>> reserved;
	std::map<std::string, std::string> keys;
	Record *share = nullptr;
	std::vector<std::string> *lines = nullptr;
	auto close = [&] {
		if (share)
			Finish(*share, keys);
		keys.clear();
		share = nullptr;
		lines = nullptr;
	};
	char *buf = nullptr;
	size_t cap = 0;
	for (ssize_t n; (n = getline(&buf, &cap, fp)) > 0;) {
		std::string_view line = Trim(std::string_view(buf, size_t(n)));
		if (buf[0] == '[' && !line.empty() && line.back() == ']') {
			close();
			std::string name(line.substr(1, line.find(']') - 1)), upper = name;
			for (char &c : upper)
				c = char(std::toupper(static_cast<unsigned char>(c)));
			if (upper == "GLOBAL" || upper == "HOME" || upper == "PRINTERS") {
				lines = &reserved["#" + upper];
				lines->push_back(name);
			} else {
				share = &shares[upper];
				share->name = name;
			}
		} else if (lines) {
			lines->emplace_back(line);
		} else if (share && !line.empty() && line[0] != '#' && line[0] != ';') {
			size_t eq = line.find('=');
			if (eq != line.npos)
				keys[std::string(Trim(line.substr(0, eq)))] =
				        Trim(line.substr(eq + 1));
		}
	}
	close();
	std::free(buf);
	std::fclose(fp);
	return shares.size() + reserved.size();
}

/* Writes the same lines to a synced sibling renamed over a copy (the
 * settings file itself stays the store's). */
void BaselineWrite()
{
	FILE *in = std::fopen(QELO_SHARE_CONF, "re"), *out = std::fopen(kCopyTmp, "we");
	if (!in || !out)
		std::abort();
	char *line = nullptr;
	size_t cap = 0;
	ssize_t n;
	while ((n = getline(&line, &cap, in)) > 0)
		if (std::fwrite(line, 1, size_t(n), out) != size_t(n))
			std::abort();
	std::free(line);
	std::fclose(in);
	if (std::fflush(out) != 0 || fsync(fileno(out)) != 0 || std::fclose(out) != 0 ||
	    rename(kCopyTmp, kCopy) != 0)
		std::abort();
}

void Report(benchmark::State &state, const char *name, double store, double base)
{
	state.counters[std::string(name) + "_s"] = store / double(state.iterations());
	state.counters["baseline_s"] = base / double(state.iterations());
	state.counters["ratio"] = base > 0 ? store / base : 0;
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Read(benchmark::State &state)
{
	Lay(state.range(0));
	double store = 0, base = 0;
	for (auto _ : state) {
		unlink(kTree);
		PQELOSHAREDB db = nullptr;
		auto t = std::chrono::steady_clock::now();
		if (QELOShareDBOpenFile(&db, kTree) != 1)
			state.SkipWithError("build failed");
		store += Seconds(t);
		if (db)
			QELOShareDBClose(db);
		t = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(BaselineRead());
		base += Seconds(t);
	}
	Report(state, "build", store, base);
}

void Dump(benchmark::State &state)
{
	Lay(state.range(0));
	PQELOSHAREDB db = QELOShareDBOpen();
	if (!db) {
		state.SkipWithError("open failed");
		return;
	}
	double store = 0, base = 0;
	for (auto _ : state) {
		auto t = std::chrono::steady_clock::now();
		if (QELOShareDBDump(db) != 0)
			state.SkipWithError("dump failed");
		store += Seconds(t);
		t = std::chrono::steady_clock::now();
		BaselineWrite();
		base += Seconds(t);
	}
	QELOShareDBClose(db);
	Report(state, "dump", store, base);
}

BENCHMARK(Read)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(Dump)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base", "accounts"});
}
