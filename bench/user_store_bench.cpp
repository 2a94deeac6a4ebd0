/* The user store beside raw btree files over the same lines, in one run:
 * a rebuild from account files of 1,000 and 20,000 users against reading
 * and splitting the same four files and putting their lines into five raw
 * trees, a dump against writing the same lines from raw walks, and 10,000
 * look-ups by name and by uid against raw gets whose lines are split into
 * the user's fields. Rebuild and dump should grow linearly with the users,
 * a look-up stay flat. The store and its baseline of rebuild and look-ups
 * alternate within one benchmark, so that both see the same load; their
 * ratio is the "ratio" counter. The program lays out an appliance root and
 * re-runs itself inside the sandbox, where the store's fixed paths live. */
#include "qelo/user.h"

#include "bench_accounts.h"
#include "bench_sandbox.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <db_185.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

using qelo::bench::Line;
using qelo::bench::MakeLines;
using qelo::bench::WriteAccounts;

/* Raw trees: what the store does, without the store. */
struct Raw {
	DB *db[5] = {};
	explicit Raw(bool create)
	{
		const char *names[] = {"name", "uid", "shadow", "misc", "smb"};
		BTREEINFO dup{};
		dup.flags = R_DUP;
		for (int i = 0; i < 5; i++) {
			std::string path = std::string("/tmp/raw.") + names[i];
			if (create)
				unlink(path.c_str());
			db[i] = dbopen(path.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600,
			               DB_BTREE, i == 1 ? &dup : nullptr);
		}
	}
	~Raw()
	{
		for (DB *d : db)
			d->close(d);
	}
	static void Put(DB *d, const std::string &k, const std::string &v)
	{
		DBT key{const_cast<char *>(k.c_str()), k.size() + 1};
		DBT data{const_cast<char *>(v.c_str()), v.size() + 1};
		d->put(d, &key, &data, 0);
	}
	static std::string Get(DB *d, const std::string &k)
	{
		DBT key{const_cast<char *>(k.c_str()), k.size() + 1}, data{};
		return d->get(d, &key, &data, 0) == 0 ? static_cast<char *>(data.data) : "";
	}
};

void Setup(const benchmark::State &state)
{
	WriteAccounts(MakeLines(state.range(0)));
	PQELOUSERDB db = QELOUserDBOpen();
	QELOUserDBClose(db);
}

using qelo::bench::Seconds;
using qelo::bench::Sides;

/* The key of an account line: its name upper-cased. */
std::string UpperName(std::string_view line)
{
	std::string key(line.substr(0, line.find(':')));
	for (char &c : key)
		c = char(std::toupper(static_cast<unsigned char>(c)));
	return key;
}

/* Reads one account file line by line and hands each line (without its
 * line feed) to put, comment lines left out. */
template <typename Put>
void EachLine(const char *path, Put put)
{
	FILE *fp = std::fopen(path, "re");
	if (!fp)
		std::abort();
	char *line = nullptr;
	size_t cap = 0;
	for (ssize_t n; (n = getline(&line, &cap, fp)) > 0;) {
		if (line[n - 1] == '\n')
			line[--n] = '\0';
		if (line[0] != '#')
			put(std::string_view(line, size_t(n)));
	}
	std::free(line);
	std::fclose(fp);
}

/* A rebuild without the store: the four files read and split, their lines
 * put into the five trees under the same keys. */
void RawRebuild()
{
	Raw raw(true);
	EachLine(QELO_USER_PASSWD, [&](std::string_view l) {
		std::string key = UpperName(l), line(l);
		size_t uid_at = l.find(':', l.find(':') + 1) + 1;
		char uid_key[32];
		std::snprintf(uid_key, sizeof uid_key, "%06ld",
		              std::strtol(line.c_str() + uid_at, nullptr, 10));
		Raw::Put(raw.db[0], key, line);
		Raw::Put(raw.db[1], uid_key, key);
	});
	EachLine(QELO_USER_SHADOW,
	         [&](std::string_view l) { Raw::Put(raw.db[2], UpperName(l), std::string(l)); });
	EachLine(QELO_USER_MISC,
	         [&](std::string_view l) { Raw::Put(raw.db[3], UpperName(l), std::string(l)); });
	EachLine(QELO_USER_SMBPASSWD,
	         [&](std::string_view l) { Raw::Put(raw.db[4], UpperName(l), std::string(l)); });
}

void BM_Rebuild(benchmark::State &state)
{
	Setup(state);
	Sides t;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		if (QELOUserDBRebuild() != 0)
			state.SkipWithError("rebuild failed");
		t.ours += Seconds(start);
		start = std::chrono::steady_clock::now();
		RawRebuild();
		t.base += Seconds(start);
	}
	t.Report(state, state.range(0));
}

void BM_StoreDump(benchmark::State &state)
{
	Setup(state);
	PQELOUSERDB db = QELOUserDBOpen();
	for (auto _ : state)
		benchmark::DoNotOptimize(QELOUserDBDump(db));
	QELOUserDBClose(db);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* Walks the raw uid tree and writes the four lines of each user. */
void BM_RawDump(benchmark::State &state)
{
	auto lines = MakeLines(state.range(0));
	{
		Raw raw(true);
		for (const Line &l : lines) {
			Raw::Put(raw.db[0], l.key, l.passwd);
			Raw::Put(raw.db[1], l.uid_key, l.key);
			Raw::Put(raw.db[2], l.key, l.shadow);
			Raw::Put(raw.db[3], l.key, l.misc);
			Raw::Put(raw.db[4], l.key, l.smb);
		}
	}
	Raw raw(false);
	for (auto _ : state) {
		FILE *out[4];
		for (int i = 0; i < 4; i++)
			out[i] = std::fopen(("/tmp/raw.out" + std::to_string(i)).c_str(), "w");
		DBT key{}, data{};
		for (int flag = R_FIRST; raw.db[1]->seq(raw.db[1], &key, &data, flag) == 0;
		     flag = R_NEXT) {
			std::string name = static_cast<char *>(data.data);
			for (int i = 0; i < 4; i++) {
				const int tree[] = {0, 2, 3, 4};
				std::fprintf(out[i], "%s\n",
				             Raw::Get(raw.db[tree[i]], name).c_str());
			}
		}
		for (FILE *fp : out) {
			fflush(fp);
			fsync(fileno(fp));
			std::fclose(fp);
		}
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int kLookups = 10000;

/* The fields of a user as the raw side unpacks them from its three lines. */
struct RawUser {
	std::vector<std::string_view> passwd, shadow, misc;
	std::string lines[3];
};

void Split(std::string_view line, std::vector<std::string_view> &fields)
{
	fields.clear();
	for (size_t from = 0;;) {
		size_t colon = line.find(':', from);
		fields.push_back(line.substr(from, colon - from));
		if (colon == line.npos)
			return;
		from = colon + 1;
	}
}

/* A look-up by name without the store: the three gets, each line split. */
void RawGetUser(const Raw &raw, const std::string &key, RawUser &u)
{
	u.lines[0] = Raw::Get(raw.db[0], key);
	u.lines[1] = Raw::Get(raw.db[2], key);
	u.lines[2] = Raw::Get(raw.db[3], key);
	Split(u.lines[0], u.passwd);
	Split(u.lines[1], u.shadow);
	Split(u.lines[2], u.misc);
	benchmark::DoNotOptimize(u.passwd.data());
}

/* The store's records and the raw trees of the same account files. */
std::string NameKey(int i, int64_t n)
{
	return "USER" + std::to_string(i * 7919 % n);
}

std::string UidKey(int i, int64_t n)
{
	char key[32];
	std::snprintf(key, sizeof key, "%06lld", static_cast<long long>(1024 + i * 7919 % n));
	return key;
}

void BM_LookupName(benchmark::State &state)
{
	Setup(state);
	RawRebuild();
	PQELOUSERDB db = QELOUserDBOpen();
	Raw raw(false);
	PQELOUSER u = nullptr;
	RawUser ru;
	Sides t;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++)
			benchmark::DoNotOptimize(
			        QELOUserDBGet(db, NameKey(i, state.range(0)).c_str(), &u));
		t.ours += Seconds(start);
		start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++)
			RawGetUser(raw, NameKey(i, state.range(0)), ru);
		t.base += Seconds(start);
	}
	QELOUserFree(u);
	QELOUserDBClose(db);
	t.Report(state, kLookups);
}

void BM_LookupUid(benchmark::State &state)
{
	Setup(state);
	RawRebuild();
	PQELOUSERDB db = QELOUserDBOpen();
	Raw raw(false);
	PQELOUSER u = nullptr;
	RawUser ru;
	void *name = nullptr;
	uint32_t cb = 0;
	Sides t;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++) {
			if (QELOBDbGet(db->pPWDUID, UidKey(i, state.range(0)).c_str(), 7, &name,
			               &cb) == 0)
				benchmark::DoNotOptimize(
				        QELOUserDBGet(db, static_cast<char *>(name), &u));
		}
		t.ours += Seconds(start);
		start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++)
			RawGetUser(raw, Raw::Get(raw.db[1], UidKey(i, state.range(0))), ru);
		t.base += Seconds(start);
	}
	QELOBDbBufFree(name);
	QELOUserFree(u);
	QELOUserDBClose(db);
	t.Report(state, kLookups);
}

#define SIZES ->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Rebuild) SIZES;
BENCHMARK(BM_StoreDump) SIZES;
BENCHMARK(BM_RawDump) SIZES;
BENCHMARK(BM_LookupName) SIZES;
BENCHMARK(BM_LookupUid) SIZES;

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base", "accounts"}, {},
	                         {{"BM_StoreDump", "BM_RawDump"}});
}
