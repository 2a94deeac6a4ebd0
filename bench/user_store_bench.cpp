/* The user store beside raw btree files over the same lines, in one run:
 * a rebuild from account files of 1,000 and 20,000 users against raw puts
 * of the same records into five trees, a dump against writing the same
 * lines from raw walks, and 10,000 look-ups by name and by uid against raw
 * gets. Rebuild and dump should grow linearly with the users, a look-up
 * stay flat. The program lays out an appliance root and re-runs itself
 * inside the sandbox, where the store's fixed paths live. */
#include "qelo/user.h"

#include "bench_sandbox.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <db_185.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct Line {
	std::string key, uid_key, passwd, shadow, misc, smb;
};

std::vector<Line> MakeLines(int64_t n)
{
	std::vector<Line> lines;
	for (int64_t i = 0; i < n; i++) {
		std::string name = "user" + std::to_string(i), uid = std::to_string(1024 + i);
		char uid_key[32];
		std::snprintf(uid_key, sizeof uid_key, "%06lld", static_cast<long long>(1024 + i));
		std::string upper = "USER" + std::to_string(i);
		lines.push_back(
		        {upper, uid_key,
		         name + ":x:" + uid + ":100:User " + std::to_string(i) +
		                 ":/var/services/homes/" + name + ":/bin/csh",
		         name + ":$1$abcdefgh$G//4keteveJp0qb8z2DxG/:20000:0:99999:7:::",
		         name + ":0:" + name + "@example.com",
		         name + ":" + uid +
		                 ":E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586"
		                 "C:[U          ]:LCT-4E2A1C00:"});
	}
	return lines;
}

void WriteFile(const char *path, const std::string &data)
{
	FILE *fp = std::fopen(path, "w");
	if (!fp || std::fwrite(data.data(), 1, data.size(), fp) != data.size() || std::fclose(fp))
		std::abort();
}

void WriteAccounts(const std::vector<Line> &lines)
{
	std::string passwd, shadow, smb,
	        misc = "#$_@UID__INDEX@_$1024$\n# record user misc, format "
	               "\"user_name:user_privilege:user_mail\"\n";
	for (const Line &l : lines) {
		passwd += l.passwd + "\n";
		shadow += l.shadow + "\n";
		misc += l.misc + "\n";
		smb += l.smb + "\n";
	}
	WriteFile(QELO_USER_PASSWD, passwd);
	WriteFile(QELO_USER_SHADOW, shadow);
	WriteFile(QELO_USER_MISC, misc);
	WriteFile(QELO_USER_SMBPASSWD, smb);
}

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

void BM_StoreRebuild(benchmark::State &state)
{
	Setup(state);
	for (auto _ : state)
		benchmark::DoNotOptimize(QELOUserDBRebuild());
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawPuts(benchmark::State &state)
{
	auto lines = MakeLines(state.range(0));
	for (auto _ : state) {
		Raw raw(true);
		for (const Line &l : lines) {
			Raw::Put(raw.db[0], l.key, l.passwd);
			Raw::Put(raw.db[1], l.uid_key, l.key);
			Raw::Put(raw.db[2], l.key, l.shadow);
			Raw::Put(raw.db[3], l.key, l.misc);
			Raw::Put(raw.db[4], l.key, l.smb);
		}
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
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

void BM_StoreLookupName(benchmark::State &state)
{
	Setup(state);
	PQELOUSERDB db = QELOUserDBOpen();
	PQELOUSER u = nullptr;
	for (auto _ : state) {
		for (int i = 0; i < kLookups; i++) {
			std::string key = "USER" + std::to_string(i * 7919 % state.range(0));
			benchmark::DoNotOptimize(QELOUserDBGet(db, key.c_str(), &u));
		}
	}
	QELOUserFree(u);
	QELOUserDBClose(db);
	state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_StoreLookupUid(benchmark::State &state)
{
	Setup(state);
	PQELOUSERDB db = QELOUserDBOpen();
	PQELOUSER u = nullptr;
	void *name = nullptr;
	uint32_t cb = 0;
	for (auto _ : state) {
		for (int i = 0; i < kLookups; i++) {
			char key[32];
			std::snprintf(key, sizeof key, "%06lld",
			              static_cast<long long>(1024 + i * 7919 % state.range(0)));
			if (QELOBDbGet(db->pPWDUID, key, 7, &name, &cb) == 0)
				benchmark::DoNotOptimize(
				        QELOUserDBGet(db, static_cast<char *>(name), &u));
		}
	}
	QELOBDbBufFree(name);
	QELOUserFree(u);
	QELOUserDBClose(db);
	state.SetItemsProcessed(state.iterations() * kLookups);
}

/* The raw gets a look-up by name makes: passwd, shadow and misc lines. */
void BM_RawLookupName(benchmark::State &state)
{
	auto lines = MakeLines(state.range(0));
	{
		Raw raw(true);
		for (const Line &l : lines) {
			Raw::Put(raw.db[0], l.key, l.passwd);
			Raw::Put(raw.db[2], l.key, l.shadow);
			Raw::Put(raw.db[3], l.key, l.misc);
		}
	}
	Raw raw(false);
	for (auto _ : state) {
		for (int i = 0; i < kLookups; i++) {
			std::string key = "USER" + std::to_string(i * 7919 % state.range(0));
			benchmark::DoNotOptimize(Raw::Get(raw.db[0], key));
			benchmark::DoNotOptimize(Raw::Get(raw.db[2], key));
			benchmark::DoNotOptimize(Raw::Get(raw.db[3], key));
		}
	}
	state.SetItemsProcessed(state.iterations() * kLookups);
}

#define SIZES ->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_StoreRebuild) SIZES;
BENCHMARK(BM_RawPuts) SIZES;
BENCHMARK(BM_StoreDump) SIZES;
BENCHMARK(BM_RawDump) SIZES;
BENCHMARK(BM_StoreLookupName) SIZES;
BENCHMARK(BM_StoreLookupUid) SIZES;
BENCHMARK(BM_RawLookupName) SIZES;

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base", "accounts"}, {},
	                         {{"BM_StoreRebuild", "BM_RawPuts"},
	                          {"BM_StoreDump", "BM_RawDump"},
	                          {"BM_StoreLookupName", "BM_RawLookupName"},
	                          {"BM_StoreLookupUid", "BM_RawLookupName"}});
}
