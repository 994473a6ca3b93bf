/*
 * Reads and edits INI files while keeping every untouched line exactly as it was. parse decodes
 * the bytes into lines that each keep their own line end, and index lays sections and keys over
 * those line numbers, with the first occurrence of a name winning every lookup. Reads go through
 * load, which caches one parse per device and inode and reuses it while the file's stat stamp is
 * unchanged. Writes go through rewrite, which rereads the file under writeMutex, lets an edit
 * change the lines, re-encodes the result and replaces the file after dropping its cache entry.
 * After an edit the sections and keys no longer match the lines, but render reads only the lines.
 */
#include "vel/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vel/paths.h"
#include "vel/replace_file.h"
#include "vel/text/cp1252.h"
#include "vel/text/number.h"
#include "vel/text/utf.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// Strips only spaces and tabs, so other characters such as '\r' stay in place; for example " a\t"
// becomes "a".
std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Joining text and eol over all lines gives back the decoded text exactly, which is what render
// does and what lets edits leave other lines untouched.
struct Line {
    std::string text;  // UTF-8, without its line end
    std::string eol;   // "\r\n", "\n", or "" for a last line without one
};

struct Key {
    std::string name;
    std::string value;
    // Index into Doc::lines of the line this key was read from.
    size_t line;
};

struct Section {
    std::string name;
    size_t header;  // line of "[name]"
    // The next header's index, or lines.size() for the last section, so the comments and blank
    // lines after its keys belong to it.
    size_t end;     // one past its last line
    std::vector<Key> keys;
    // Filled with emplace, so a repeated key name keeps pointing at its first occurrence and later
    // ones are never found by lookups.
    std::map<std::string, size_t, AsciiILess> first;  // key name -> index into keys
};

struct Doc {
    TextEncoding encoding = TextEncoding::Utf8;
    // Used for lines that edits add; parse replaces it with the file's first line end, so "\r\n"
    // stays only for files without any line end.
    std::string eol = "\r\n";
    std::vector<Line> lines;
    std::vector<Section> sections;
    // Also filled with emplace: a section name that appears twice maps to its first block.
    std::map<std::string, size_t, AsciiILess> first;  // section name -> index into sections

    const Section* section(std::string_view name) const {
        auto it = first.find(name);
        // A repeated section is never returned here, because first holds only the index of the
        // first one.
        return it == first.end() ? nullptr : &sections[it->second];
    }
    const Key* key(std::string_view sec, std::string_view name) const {
        // Searches only the first section of that name, so a key that appears only in a repeated
        // block of the section is not found.
        const Section* s = section(sec);
        if (!s) return nullptr;
        auto it = s->first.find(name);
        return it == s->first.end() ? nullptr : &s->keys[it->second];
    }
};

// A section header's name, when the line is one.
std::optional<std::string_view> headerName(std::string_view text) {
    std::string_view t = trimBlanks(text);
    if (t.empty() || t[0] != '[') return std::nullopt;
    // Only the first ']' closes the name and anything after it is ignored, so "[ Main ] ; note"
    // gives "Main"; "[]" gives an empty name that still counts as a header.
    size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trimBlanks(t.substr(1, close - 1));
}

// Key and value of a key line.
std::optional<std::pair<std::string_view, std::string_view>> keyLine(std::string_view text) {
    std::string_view t = trimBlanks(text);
    // Only ';' starts a comment; "#a=b" is read as a key named "#a".
    if (t.empty() || t[0] == ';') return std::nullopt;
    // The split is at the first '=', so the value may itself contain '='; "a = b=c" gives key "a"
    // and value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view k = trimBlanks(t.substr(0, eq));
    if (k.empty()) return std::nullopt;
    std::string_view v = trimBlanks(t.substr(eq + 1));
    // Removes one pair of matching outer quotes and processes no escapes: 'hi' becomes hi, while a
    // lone quote or mismatched quotes stay as written.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    return std::pair{k, v};
}

// Rebuilds sections and keys from the lines; key lines before the first header belong to no
// section and are skipped.
void index(Doc& doc) {
    doc.sections.clear();
    doc.first.clear();
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string& text = doc.lines[i].text;
        if (auto name = headerName(text)) {
            // A new header closes the previous section at its own line.
            if (!doc.sections.empty()) doc.sections.back().end = i;
            doc.sections.push_back(Section{std::string(*name), i, doc.lines.size(), {}, {}});
            doc.first.emplace(std::string(*name), doc.sections.size() - 1);
        } else if (!doc.sections.empty()) {
            if (auto kv = keyLine(text)) {
                Section& s = doc.sections.back();
                s.keys.push_back(Key{std::string(kv->first), std::string(kv->second), i});
                s.first.emplace(std::string(kv->first), s.keys.size() - 1);
            }
        }
    }
}

// Keeps the encoding that decodeText reports so that rewrite can write the file back in the same
// form.
Doc parse(std::string_view bytes) {
    Doc doc;
    DecodedText decoded = decodeText(bytes);
    doc.encoding = decoded.encoding;
    std::string_view text = decoded.utf8;
    bool eolSeen = false;
    size_t pos = 0;
    // Empty input gives no lines, and a final "\n" adds no empty last line: "a\nb" gives "a" with
    // "\n" and then "b" with "", while "a\n" gives only "a".
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        Line line;
        if (nl == std::string_view::npos) {
            line.text = std::string(text.substr(pos));
            pos = text.size();
        } else {
            size_t end = nl;
            // Only a '\r' right before '\n' joins the line end; "x\r\r\n" keeps "x\r" as its text
            // and "\r\n" as its line end.
            if (end > pos && text[end - 1] == '\r') --end;
            line.text = std::string(text.substr(pos, end - pos));
            line.eol = std::string(text.substr(end, nl + 1 - end));
            pos = nl + 1;
            if (!eolSeen) {
                doc.eol = line.eol;
                eolSeen = true;
            }
        }
        doc.lines.push_back(std::move(line));
    }
    index(doc);
    return doc;
}

// The inverse of the split in parse; rendersBack relies on the two giving back the decoded text.
std::string render(const Doc& doc) {
    std::string out;
    for (const Line& l : doc.lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

// ---- reading with a cache -------------------------------------------------------------------

struct Stamp {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    struct timespec ctime;
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp stampOf(const struct stat& st) { return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

// doc is shared, so a caller keeps its parse alive even after the entry is evicted or replaced;
// used is a tick of cacheClock, and the smallest tick is evicted first.
struct CacheEntry {
    Stamp stamp;
    std::shared_ptr<const Doc> doc;
    uint64_t used;
};

constexpr size_t kCacheFiles = 64;
std::mutex cacheMutex;
// Keyed by device and inode, so different paths to the same file, such as links or other
// spellings, share one entry.
std::map<std::pair<dev_t, ino_t>, CacheEntry> cache;
uint64_t cacheClock = 0;

// The whole file; nullopt when it cannot be opened or read.
std::optional<std::string> readFile(const fs::path& path, struct stat* st) {
    // Nothing is written through st unless the read succeeds; directories and other non-regular
    // files are refused after fstat.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    struct stat s {};
    // fstat runs on the open descriptor, so the stamp describes the bytes read even if the path is
    // replaced at the same moment.
    bool ok = ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
    if (ok) {
        // st_size is only a hint: the loop reads until end of file, so a file that grows while it
        // is read is still read whole.
        bytes.reserve(static_cast<size_t>(s.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            // A read interrupted by a signal is retried rather than treated as an error.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    if (st) *st = s;
    return bytes;
}

// The parse of the file, or nullptr when it is missing or unreadable.
std::shared_ptr<const Doc> load(const fs::path& path) {
    if (path.empty()) return nullptr;
    struct stat st {};
    // A stat of the path is enough to decide on a cache hit without opening the file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    {
        std::lock_guard lock(cacheMutex);
        auto it = cache.find(id);
        if (it != cache.end() && it->second.stamp == stampOf(st)) {
            // A hit moves the entry up in recency by taking a fresh tick.
            it->second.used = ++cacheClock;
            return it->second.doc;
        }
    }
    // st is overwritten by the fstat of the opened file, so the stored key and stamp match the
    // bytes that were parsed.
    auto bytes = readFile(path, &st);
    if (!bytes) return nullptr;
    auto doc = std::make_shared<const Doc>(parse(*bytes));
    std::lock_guard lock(cacheMutex);
    // Evicts only when a new file would push the cache past 64 entries; refreshing an entry that
    // already exists never evicts.
    if (cache.size() >= kCacheFiles && cache.find({st.st_dev, st.st_ino}) == cache.end()) {
        auto oldest = cache.begin();
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        cache.erase(oldest);
    }
    cache[{st.st_dev, st.st_ino}] = CacheEntry{stampOf(st), doc, ++cacheClock};
    return doc;
}

// Drops the entry by the file's current device and inode; a path that cannot be stat'ed has
// nothing to drop.
void forget(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    std::lock_guard lock(cacheMutex);
    cache.erase({st.st_dev, st.st_ino});
}

// ---- writing --------------------------------------------------------------------------------

std::mutex writeMutex;  // one rewrite at a time within the process

// Used by writeString so that a value can never add lines to the file.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Sets the line end of a last line that has none, before something is appended after it.
void closeLastLine(Doc& doc) {
    if (!doc.lines.empty() && doc.lines.back().eol.empty()) doc.lines.back().eol = doc.eol;
}

}  // namespace

// Empty names are refused; absolute paths are kept as given; a bare name with no '/' or '\\' goes
// in windowsFolder(); any other relative name goes through programPath, whose empty result (a
// rooted name, a drive letter or a ".." part) marks the file refused.
IniFile::IniFile(fs::path path) {
    const std::string& name = path.native();
    if (name.empty()) {
        refused_ = true;
    } else if (path.is_absolute()) {
        requested_ = std::move(path);
    } else if (name.find_first_of("/\\") == std::string::npos) {
        requested_ = windowsFolder() / path;
    } else {
        requested_ = programPath(name);
        refused_ = requested_.empty();
    }
}

// Case is matched on each call, so a file created later with other capitals is still found; a
// refused file gives an empty path, which load and rewrite treat as missing.
fs::path IniFile::path() const { return refused_ ? fs::path() : findCaseInsensitive(requested_); }

// True only for a regular file that can be opened and read.
bool IniFile::exists() const { return load(path()) != nullptr; }

// An empty value such as "a=" returns "", not the fallback; the fallback applies only when the
// file, the section or the key is missing.
std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto doc = load(path());
    const Key* k = doc ? doc->key(section, key) : nullptr;
    return k ? k->value : std::string(fallback);
}

// Also falls back when TryStrToInt does not accept the stored text.
int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t fallback) const {
    auto doc = load(path());
    const Key* k = doc ? doc->key(section, key) : nullptr;
    int32_t v;
    return k && TryStrToInt(k->value, v) ? v : fallback;
}

double IniFile::readFloat(std::string_view section, std::string_view key, double fallback) const {
    auto doc = load(path());
    const Key* k = doc ? doc->key(section, key) : nullptr;
    double v;
    return k && TryStrToFloat(k->value, v) ? v : fallback;
}

// Any nonzero integer reads as true; text that TryStrToInt does not accept, such as "true", gives
// the fallback, because the fallback is passed in as 1 or 0.
bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

// Key names from the first section of that name, in file order, with repeated names listed each
// time.
std::vector<std::string> IniFile::readSection(std::string_view section) const {
    std::vector<std::string> out;
    auto doc = load(path());
    if (const Section* s = doc ? doc->section(section) : nullptr)
        for (const Key& k : s->keys) out.push_back(k.name);
    return out;
}

std::vector<std::string> IniFile::readSectionValues(std::string_view section) const {
    std::vector<std::string> out;
    auto doc = load(path());
    if (const Section* s = doc ? doc->section(section) : nullptr)
        for (const Key& k : s->keys) out.push_back(k.name + "=" + s->keys[s->first.at(k.name)].value);
    return out;
}

std::vector<std::string> IniFile::readSections() const {
    std::vector<std::string> out;
    auto doc = load(path());
    if (doc)
        for (size_t i = 0; i < doc->sections.size(); ++i)
            if (doc->first.at(doc->sections[i].name) == i) out.push_back(doc->sections[i].name);
    return out;
}

bool IniFile::sectionExists(std::string_view section) const {
    auto doc = load(path());
    return doc && doc->section(section);
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    auto doc = load(path());
    return doc && doc->key(section, key);
}

namespace {

// Reads the file afresh, lets edit change the parse, and writes the result when it differs.
bool rewrite(const fs::path& path, const std::function<void(Doc&)>& edit) {
    // A refused IniFile has an empty path, so every write to it fails here.
    if (path.empty()) return false;
    // Serialises read-edit-write cycles within the process, so two writers cannot both start from
    // the same old text.
    std::lock_guard lock(writeMutex);
    fs::path target = path;
    std::error_code ec;
    std::optional<mode_t> mode;
    std::string old;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        target = fs::canonical(path, ec);  // write through a symbolic link, not over it
        if (ec) return false;
        // st is refreshed from the file actually read, so the mode kept below belongs to that
        // file.
        auto bytes = readFile(target, &st);
        if (!bytes) return false;
        old = std::move(*bytes);
        // Keeping the mode lets replaceFile give the new file the old permission bits.
        mode = st.st_mode;
    } else {
        // Any stat failure other than a missing file aborts; a missing file is created only when
        // its folder exists or the path has no folder part.
        if (errno != ENOENT) return false;
        fs::path dir = path.parent_path();
        if (!dir.empty() && !fs::is_directory(dir, ec)) return false;
    }
    Doc doc = parse(old);
    // A file that does not exist yet is always created as UTF-8, whatever decodeText reported for
    // the empty text.
    if (!mode) doc.encoding = TextEncoding::Utf8;
    edit(doc);
    std::string text = render(doc);
    EncodedText encoded = encodeText(text, doc.encoding);
    // When Windows-1252 cannot hold the edited text, the whole file is written as UTF-8 instead of
    // losing characters.
    if (!encoded.lossless && doc.encoding == TextEncoding::Windows1252) encoded = encodeText(text, TextEncoding::Utf8);
    // Unchanged bytes count as success and nothing is written, so the file's stamp and its cache
    // entry stay valid.
    if (mode && encoded.bytes == old) return true;
    // An edit that adds nothing to a missing file, such as deleteKey, succeeds without creating
    // the file.
    if (!mode && text.empty()) return true;  // nothing to create
    // The cache entry is dropped before the replacement so no reader keeps getting the old parse.
    forget(target);
    return replaceFile(target, encoded.bytes, mode);
}

}  // namespace

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view k = trimBlanks(key);
    std::string_view s = trimBlanks(section);
    // The trimmed section and key must be non-empty; no argument may hold a line break or a NUL,
    // or text that is not valid UTF-8; the section may not hold ']' and the key may not hold '='
    // or start with '[' or ';', because the written line would then read back as a header, a
    // comment or a different key.
    if (k.empty() || s.empty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || hasNul(section) ||
        hasNul(key) || hasNul(value) || s.find(']') != std::string_view::npos ||
        k.find('=') != std::string_view::npos || k[0] == '[' || k[0] == ';' || !isValidUtf8(section) ||
        !isValidUtf8(key) || !isValidUtf8(value))
        return false;
    return rewrite(path(), [&](Doc& doc) {
        // Each branch makes one change and returns, so the indexes built by parse are still valid
        // for the lines looked up here.
        auto sit = doc.first.find(s);
        if (sit == doc.first.end()) {
            // A missing section is added at the end of the file: "[a]\nx=1" with no final newline
            // becomes "[a]\nx=1\n\n[s]\nk=v\n", with a blank line added only when the last line is
            // not already blank.
            closeLastLine(doc);
            if (!doc.lines.empty() && !trimBlanks(doc.lines.back().text).empty()) doc.lines.push_back(Line{"", doc.eol});
            doc.lines.push_back(Line{"[" + std::string(s) + "]", doc.eol});
            doc.lines.push_back(Line{std::string(k) + "=" + std::string(value), doc.eol});
            return;
        }
        const Section& sec = doc.sections[sit->second];
        auto kit = sec.first.find(k);
        if (kit != sec.first.end()) {
            const Key& old = sec.keys[kit->second];
            // Only the first key of that name changes; its name keeps the file's spelling, and the
            // whole line is rewritten as name=value, dropping its old spacing and quotes.
            doc.lines[old.line].text = old.name + "=" + std::string(value);
            return;
        }
        // The new key goes right after the section's last key, or right after the header when it
        // has none, so comments and blank lines after the keys stay below it.
        size_t after = sec.keys.empty() ? sec.header : sec.keys.back().line;
        Line line{std::string(k) + "=" + std::string(value), doc.eol};
        if (doc.lines[after].eol.empty()) {  // the file's last line, without a line end: keep it so
            // The new line takes over the missing line end, so a file that ended without one still
            // does.
            doc.lines[after].eol = doc.eol;
            line.eol.clear();
        }
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, std::move(line));
    });
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, int64_t value) {
    // Written in decimal, with a leading '-' for negative values.
    return writeString(section, key, std::to_string(value));
}

bool IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    // "1" and "0" read back through readBool's nonzero test.
    return writeString(section, key, value ? "1" : "0");
}

// Removes every block with that name, repeats included, from its header up to the next header, so
// the comments and blank lines inside it go too; lines before the first header are never removed.
bool IniFile::eraseSection(std::string_view section) {
    std::string_view s = trimBlanks(section);
    return rewrite(path(), [&](Doc& doc) {
        std::vector<bool> drop(doc.lines.size(), false);
        for (const Section& sec : doc.sections)
            if (asciiIEquals(sec.name, s))
                for (size_t i = sec.header; i < sec.end; ++i) drop[i] = true;
        std::vector<Line> kept;
        for (size_t i = 0; i < doc.lines.size(); ++i)
            if (!drop[i]) kept.push_back(std::move(doc.lines[i]));
        doc.lines = std::move(kept);
    });
}

// Works only in the first block of that section, but removes every key there whose name matches;
// repeated blocks keep theirs.
bool IniFile::deleteKey(std::string_view section, std::string_view key) {
    std::string_view s = trimBlanks(section);
    std::string_view k = trimBlanks(key);
    return rewrite(path(), [&](Doc& doc) {
        auto sit = doc.first.find(s);
        if (sit == doc.first.end()) return;
        const Section& sec = doc.sections[sit->second];
        std::vector<size_t> drop;
        for (const Key& key : sec.keys)
            if (asciiIEquals(key.name, k)) drop.push_back(key.line);
        for (size_t i = drop.size(); i-- > 0;) doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(drop[i]));
    });
}

// A text listing of the parse in which repeated sections are marked and each key shows the value
// that lookups return for its name.
std::string ini_detail::dump(std::string_view bytes) {
    Doc doc = parse(bytes);
    std::string out;
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const Section& s = doc.sections[i];
        out += "[" + s.name + "]" + (doc.first.at(s.name) == i ? "\n" : " (repeated)\n");
        for (const Key& k : s.keys) out += k.name + "=" + s.keys[s.first.at(k.name)].value + "\n";
    }
    return out;
}

// True when splitting into lines and joining them again gives back the decoded text exactly.
bool ini_detail::rendersBack(std::string_view bytes) { return render(parse(bytes)) == decodeText(bytes).utf8; }

}  // namespace vel
