/* Shared machinery of the key=value file functions, a file each: line and
 * block reading (file_internal_read.cpp), key line parsing and line
 * matching (file_internal_match.cpp), the rewrite through a temporary sibling
 * (file_internal_rewrite.cpp) and the in-place append
 * (file_internal_append.cpp). The rules of a written line are those of
 * every key=value writer, in core/hash/hash_internal.h.
 *
 * Every helper returning int gives -1 only after recording the code, so a
 * caller returns -1 as it is. */
#ifndef CORE_FILE_FILE_INTERNAL_H
#define CORE_FILE_FILE_INTERNAL_H

#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "hash/hash_internal.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "slib/file.h"
#include "toolkit/replace.h"

/* Records ERR_NOT_FOUND and gives 0, the "nothing matched" result. */
#define SLIB_NOT_FOUND() (SLIBErrSet(ERR_NOT_FOUND, kSrc, __LINE__), 0)

namespace slib
{

/* The toolkit's line reader, recording why a read failed. */
class FileLineReader : public LineReader
{
public:
	using LineReader::LineReader;

	/* 1 with a line, 0 at the end of the file, -1 with ERR_READ_FAILED
	 * (or ERR_OUT_OF_MEMORY): a read error is never an end of file. */
	int Next();
};

/* Reads a file in large blocks of whole lines, so that a rewrite can copy
 * the runs of lines it leaves alone in bulk instead of line by line. It
 * reads the descriptor itself, from where it stands. */
class BlockReader
{
public:
	/* size_hint: the file's size when known, which sizes the first block
	 * (up to a limit) so that a small file is read whole into a buffer
	 * of its own size. */
	explicit BlockReader(int fd, off_t size_hint = 0) : fd_(fd), hint_(size_hint) {}
	~BlockReader() { std::free(buf_); }
	BlockReader(const BlockReader &) = delete;
	BlockReader &operator=(const BlockReader &) = delete;

	/* 1 with Block() holding the next lines (each with its line feed, but
	 * the file's last line may lack one), 0 at the end of the file, -1
	 * with ERR_READ_FAILED or ERR_OUT_OF_MEMORY: a read error is never an
	 * end of file. The lines are those LineReader gives, in the same
	 * order, any NUL bytes included. */
	int Next();
	std::string_view Block() const { return {buf_, used_}; }
	/* The same bytes, for a caller that ends a text in place for a
	 * moment and puts the byte back: the byte after the block is the
	 * buffer's too. */
	char *Data() { return buf_; }

private:
	int fd_;
	off_t hint_;
	char *buf_ = nullptr;
	size_t cap_ = 0;
	size_t used_ = 0; /* bytes handed out in Block() */
	size_t len_ = 0;  /* bytes in buf_, the lines handed out included */
	bool eof_ = false;
};

/* The lines of one block of a BlockReader in turn, or only those that hold
 * a text: a search through the whole block finds the few lines a reader of
 * one key must look at, instead of a look at every line. */
class BlockLines
{
public:
	explicit BlockLines(std::string_view block) : block_(block) {}

	/* The next line (after the last one given) that holds text, with its
	 * line feed if any; every line in turn for an empty text. A view
	 * without data at the end of the block. */
	std::string_view NextLineWith(std::string_view text);
	/* The next line, whatever it holds. */
	std::string_view NextLine();
	std::string_view Block() const { return block_; }

private:
	std::string_view block_;
	size_t at_ = 0; /* where the next line starts */
};

/* Opens szPath for a reader in blocks: 0 with fd and size (0 when unknown),
 * or -1 with ERR_OPEN_FAILED. */
int SLIBIFileOpenBlocks(const char *szPath, UniqueFd &fd, off_t &size) noexcept;

/* Ends a text that lies in a block of a BlockReader in place (the byte after
 * a line is the buffer's too) and gives it as a C text. An empty text may
 * stand just past its line (a trim of "\n" ends there), where ending it
 * would cut the next line: it is given as "". */
inline const char *SLIBITerminate(BlockReader &in, std::string_view text)
{
	if (text.empty())
		return "";
	char *base = in.Data();
	base[text.data() + text.size() - base] = '\0';
	return text.data();
}

/* The line of block that holds offset at, with its line feed if any. */
std::string_view SLIBILineAt(std::string_view block, size_t at) noexcept;
/* The first place of needle in hay, as memmem finds it (hay itself for an
 * empty needle); nullptr when there is none. */
const char *SLIBIFindText(std::string_view hay, std::string_view needle) noexcept;

/* Opens szPath for a reader: 0, or -1 with ERR_OPEN_FAILED. */
int SLIBIFileOpenRead(const char *szPath, StdioFile &fp) noexcept;

constexpr bool SLIBIIsCommentLine(std::string_view line)
{
	return !line.empty() && (line[0] == '#' || line[0] == ';');
}

/* A line split as the key matching sees it. */
struct KeyLine {
	std::string_view raw_key; /* before the '=', leading '=' skipped, untrimmed */
	std::string_view key;     /* raw_key trimmed */
	bool has_value;           /* something follows the '=' before the line feed */
	std::string_view value;   /* that text, trimmed */
};
KeyLine SLIBIParseKeyLine(std::string_view line) noexcept;
/* The key test of SLIBFileLineKeyMatch without touching the line. */
bool SLIBIIsKeyLine(std::string_view line, std::string_view key) noexcept;

/* The line test of SLIBFileLineMatch, with the key upper-cased once for
 * OP_MATCH_NOCASE. A line or key that is not valid UTF-8 does not match. */
class LineMatcher
{
public:
	LineMatcher() = default;
	LineMatcher(const LineMatcher &) = delete;
	LineMatcher &operator=(const LineMatcher &) = delete;

	/* 0, or -1 with ERR_BAD_PARAMETER or ERR_OUT_OF_MEMORY. */
	int Init(const char *szKey, int flags);
	/* line must be NUL-terminated at line.size(). 1, 0, or -1 with
	 * ERR_OUT_OF_MEMORY: callers must not take that for "no match". */
	int Match(std::string_view line);

private:
	int flags_ = 0;
	std::string_view key_;
	MallocPtr<char> key_upper_;
	bool key_invalid_ = false;
	MallocPtr<char> line_upper_;
	size_t line_cap_ = 0;
};

/* The number (from 1) of the first line that the matcher of szKey and flags
 * accepts, or of the last with OP_FIND_LAST; 0 when none does, -1 on
 * failure. The stream is rewound for the rewrite that follows. */
long SLIBIFileFindLine(FILE *in, const char *szKey, int flags) noexcept;

/* A rewrite of one file through a temporary sibling (FileReplace). Open,
 * then Begin; read the lines from In() and Write() the new content;
 * Commit() moves it into place. Without Commit the destructor removes the
 * sibling, so every early return leaves the file as it was. */
class Rewrite
{
public:
	Rewrite() = default;
	~Rewrite() { Discard(); }
	Rewrite(const Rewrite &) = delete;
	Rewrite &operator=(const Rewrite &) = delete;

	/* Opens the regular file for reading, never through a symbolic link:
	 * 1, 0 when missing (ENOENT) and missing_ok (In() is then NULL and the
	 * file will be created owned by this process, with new_mode, or 0644
	 * when new_mode is -1), -1 with ERR_OPEN_FAILED (also
	 * for a link and for what is not a regular file) or ERR_STAT_FAILED.
	 * Without stream, the file is read through InFd() only (a
	 * BlockReader), and In() stays NULL. */
	int Open(const char *szPath, bool missing_ok, int new_mode = -1, bool stream = true);
	/* Creates the sibling: 0, or -1 with ERR_OPEN_FAILED. Without stream,
	 * Write() gathers small writes in a buffer of its own and hands large
	 * ones to the system directly, and Out() stays NULL. */
	int Begin(bool stream = true);
	FILE *In() const { return in_.get(); }
	int InFd() const { return in_ ? fileno(in_.get()) : in_fd_.get(); }
	bool Exists() const { return in_ || in_fd_; }
	/* The file's size when it was opened. */
	off_t Size() const { return st_.st_size; }

	/* 0, or -1 with ERR_WRITE_FAILED. */
	int Write(std::string_view data);
	/* szText and a line feed. */
	int WriteLine(const char *szText);
	/* The checked line format with key and value. */
	int WriteFormat(const char *szFormat, std::string_view key, const char *szValue);
	/* A line feed when the content so far ends without one, so that
	 * what follows starts a line of its own. */
	int EndLine();
	/* The output stream, for writers of whole blocks (SLIBSzHashHash2File);
	 * note that such writes bypass EndLine's tracking. */
	FILE *Out() const { return out_; }

	/* Flushes, gives the sibling the file's owner and mode, syncs, closes
	 * and renames it over the file. 0, or -1 with ERR_WRITE_FAILED,
	 * ERR_RENAME_FAILED; the sibling is removed on failure. */
	int Commit();
	/* Removes the sibling; the file stays as it was. */
	void Discard();

private:
	/* Writes the gathered bytes and then data, with as few calls as
	 * possible: 0, or -1 with ERR_WRITE_FAILED. */
	int Flush(std::string_view data = {});

	const char *path_ = nullptr;
	StdioFile in_;
	UniqueFd in_fd_;
	struct stat st_ = {};
	int new_mode_ = -1;
	FileReplace file_;
	FILE *out_ = nullptr;
	char last_ = '\n';
	bool wrote_ = false;
	size_t gathered_ = 0;
	char gather_[4096];
};

/* The lines of one block of a BlockReader copied to a rewrite in runs: the
 * caller walks the lines it may change and skips those it replaces or
 * drops; every other byte is written as it stands, in as few writes as the
 * skipped lines allow. */
class BlockCopy
{
public:
	BlockCopy(Rewrite &file, std::string_view block) : file_(file), lines_(block) {}

	/* As BlockLines gives them. */
	std::string_view NextLineWith(std::string_view text) { return lines_.NextLineWith(text); }
	std::string_view NextLine() { return lines_.NextLine(); }
	/* Writes what stands between the last skipped line and line, which
	 * is left out: 0, or -1 with ERR_WRITE_FAILED. */
	int Skip(std::string_view line);
	/* Writes what follows the last skipped line: 0, or -1. */
	int Rest();

private:
	Rewrite &file_;
	BlockLines lines_;
	size_t copied_ = 0; /* the bytes before this are written or skipped */
};

/* A line's text as a C reader sees it: up to its first NUL. */
inline std::string_view SLIBILineText(std::string_view raw)
{
	return raw.substr(0, strnlen(raw.data(), raw.size()));
}

/* Appending in place to an existing file. Its lines can be read first from
 * Stream(); the text to append is gathered in memory through Out() and
 * written at the old end by Finish() with one call, so that no reader and
 * no killed writer leaves a part of it. On any failure, a failed close
 * included, the file is cut back to its old length. */
class Append
{
public:
	Append() = default;
	~Append();
	Append(const Append &) = delete;
	Append &operator=(const Append &) = delete;

	/* 1, 0 when missing and missing_ok, or -1 with ERR_OPEN_FAILED (also
	 * for a symbolic link, a file of more than one name and what is not a
	 * regular file) or ERR_OUT_OF_MEMORY. */
	int Open(const char *szPath, bool missing_ok);
	FILE *Stream() const { return fp_; }
	off_t OldSize() const { return st_.st_size; }
	/* Whether the file's last byte is a line feed (false when empty). 1,
	 * 0, or -1 with ERR_READ_FAILED. */
	int EndsWithNewline();
	/* The memory stream gathering the text. */
	FILE *Out() const { return text_; }
	/* Writes the gathered text, syncs and closes: 0, or -1 with
	 * ERR_WRITE_FAILED (ERR_OUT_OF_MEMORY when the text could not be
	 * gathered). */
	int Finish();

private:
	std::string path_;
	FILE *fp_ = nullptr;
	struct stat st_ = {};
	FILE *text_ = nullptr;
	char *buf_ = nullptr;
	size_t len_ = 0;
};

} // namespace slib

#endif
