#include "report/reading/LogSource.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace fs = std::filesystem;

namespace {

// Read on the name's own characters: a fleet's walk asks it of every file.
bool HasLogExtension(std::basic_string_view<fs::path::value_type> text) {
    if (text.size() < 5) return false;
    const auto separator = text[text.size() - 5];
    if (separator == '/' || separator == fs::path::preferred_separator) return false;  // ".log"
    const auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return text[text.size() - 4] == '.' && lower(text[text.size() - 3]) == 'l' &&
           lower(text[text.size() - 2]) == 'o' && lower(text[text.size() - 1]) == 'g';
}

// Paths of one folder, in the order of their names; compared as whole strings, which is that
// order without taking each path apart.
void SortByName(std::vector<fs::path>& paths) {
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
}

// Where a path leads, links and "." or ".." resolved: the same folder named twice is one.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

// What a place is known by in the walk, from where it leads. Windows compares names without
// their case, as its file systems do: "LOGS" and "logs" are one folder there, read once.
std::string KeyOf(const fs::path& resolved) {
#ifdef _WIN32
    const std::wstring& text = resolved.native();
    std::wstring upper(text.size(), L'\0');
    const int length = static_cast<int>(text.size());
    if (length > 0 && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), length,
                                    &upper[0], length, nullptr, nullptr, 0) == length) {
        return PathText(fs::path(upper));
    }
#endif
    return PathText(resolved);
}

// What one folder holds: its log files' names, as listed, and its subfolders, in name order.
struct Listing {
    std::vector<fs::path::string_type> names;
    std::vector<fs::path> subfolders;
    std::vector<fs::path> links;  // log files that are links
    std::string error;            // why the listing failed or broke off; what it listed stands
};

#ifndef _WIN32
// Names as the system lists them, with their kind where it says it: a path is made only for a
// subfolder, and a file's kind asked only of a link or where the system does not say.
Listing ListFolder(const fs::path& path) {
    Listing listing;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        listing.error = std::strerror(errno);
        return listing;
    }
    try {
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(folder);
            if (entry == nullptr) {
                if (errno != 0) listing.error = std::strerror(errno);
                break;
            }
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            unsigned char kind = entry->d_type;
            struct stat facts;
            if (kind == DT_UNKNOWN) {  // the system does not say: asked, as the link it may be
                kind = fstatat(dirfd(folder), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0
                           ? DT_UNKNOWN
                       : S_ISLNK(facts.st_mode) ? DT_LNK
                       : S_ISDIR(facts.st_mode) ? DT_DIR
                       : S_ISREG(facts.st_mode) ? DT_REG
                                                : DT_UNKNOWN;
            }
            if (kind == DT_LNK) {  // never followed, to a file or a folder
                if (HasLogExtension(name)) listing.links.push_back(path / entry->d_name);
                continue;
            }
            if (kind == DT_DIR) {
                listing.subfolders.push_back(path / entry->d_name);
            } else if (kind == DT_REG && HasLogExtension(name)) {
                listing.names.emplace_back(name);
            }
        }
    } catch (const std::exception& failure) {
        listing.error = failure.what();
    }
    closedir(folder);
    SortByName(listing.subfolders);  // a folder's files are put in order where they are read
    return listing;
}
#else
// The last part of a path listed in a folder, as its characters stand.
fs::path::string_type NameOf(const fs::path& listed) {
    const fs::path::string_type& text = listed.native();
    size_t at = text.size();
    while (at > 0 && text[at - 1] != '/' && text[at - 1] != fs::path::preferred_separator) --at;
    return text.substr(at);
}

Listing ListFolder(const fs::path& path) {
    Listing listing;
    std::error_code error;
    try {
        for (fs::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code entryError;
            // A symbolic link, or a junction or another reparse point: never followed.
            const DWORD attributes = GetFileAttributesW(it->path().c_str());
            if (it->is_symlink(entryError) || (attributes != INVALID_FILE_ATTRIBUTES &&
                                               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
                if (HasLogExtension(it->path().native())) listing.links.push_back(it->path());
            } else if (it->is_directory(entryError)) {
                listing.subfolders.push_back(it->path());
            } else if (it->is_regular_file(entryError) && HasLogExtension(it->path().native())) {
                listing.names.push_back(NameOf(it->path()));
            }
        }
        if (error) listing.error = error.message();
    } catch (const std::exception& failure) {
        listing.error = failure.what();
    }
    SortByName(listing.subfolders);  // a folder's files are put in order where they are read
    return listing;
}
#endif

// Lists the folders the walk comes to next, ahead of it, on threads of their own: a fleet's
// walk is mostly waiting for the system's listings, one folder at a time. A folder listed ahead
// has the first of its subfolders listed ahead in turn, the nearest to the walk first, so that
// the listings of a fleet's deep kiosk folders run side by side; at most kListedAtMost are held.
class FolderLister {
public:
    struct Slot {
        fs::path path;
        std::vector<std::uint32_t> place;  // in the walk: the subfolder's number at each level
        Listing listing;
        std::vector<std::shared_ptr<Slot>> ahead;  // of its first subfolders
        bool taken = false;                        // by a thread, or by the walk itself
        bool done = false;
        bool dropped = false;  // the walk does not want it
    };

    explicit FolderLister(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
    }
    ~FolderLister() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers) worker.join();
    }
    FolderLister(const FolderLister&) = delete;
    FolderLister& operator=(const FolderLister&) = delete;

    std::shared_ptr<Slot> Ahead(const fs::path& path, std::vector<std::uint32_t> place) {
        std::lock_guard<std::mutex> hold(lock);
        return Queued(path, std::move(place));
    }

    // The slot's listing, with slots for its first subfolders: listed here when no thread has
    // taken it yet, else waited for.
    Listing Take(const std::shared_ptr<Slot>& slot, std::vector<std::shared_ptr<Slot>>& ahead) {
        std::unique_lock<std::mutex> hold(lock);
        --held;
        if (!slot->taken) {
            slot->taken = true;
            hold.unlock();
            return ListFolder(slot->path);
        }
        changed.wait(hold, [&] { return slot->done; });
        ahead = std::move(slot->ahead);
        return std::move(slot->listing);
    }

    // The walk will not take the slot, nor those listed ahead of it.
    void Drop(const std::shared_ptr<Slot>& slot) {
        std::lock_guard<std::mutex> hold(lock);
        --held;
        Dropped(*slot);
    }

private:
    static constexpr size_t kListedAhead = 4;    // of each folder's subfolders
    static constexpr size_t kListedAtMost = 16;  // slots not taken by the walk

    std::shared_ptr<Slot> Queued(const fs::path& path, std::vector<std::uint32_t> place) {
        auto slot = std::make_shared<Slot>();
        slot->path = path;
        slot->place = std::move(place);
        queue.push_back(slot);
        ++held;
        changed.notify_one();
        return slot;
    }

    void Dropped(Slot& slot) {
        slot.dropped = slot.taken = true;
        for (const std::shared_ptr<Slot>& sub : slot.ahead) {
            --held;
            Dropped(*sub);
        }
        slot.ahead.clear();
    }

    void Work() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            // The one nearest to the walk: its place comes first in the walk's order.
            const auto nearest =
                std::min_element(queue.begin(), queue.end(),
                                 [](const auto& a, const auto& b) { return a->place < b->place; });
            const std::shared_ptr<Slot> slot = *nearest;
            queue.erase(nearest);
            if (slot->taken) continue;
            slot->taken = true;
            hold.unlock();
            Listing listing = ListFolder(slot->path);
            hold.lock();
            slot->listing = std::move(listing);
            for (std::uint32_t i = 0; !slot->dropped && i < slot->listing.subfolders.size() &&
                                      i < kListedAhead && held < kListedAtMost;
                 ++i) {
                std::vector<std::uint32_t> place = slot->place;
                place.push_back(i);
                slot->ahead.push_back(Queued(slot->listing.subfolders[i], std::move(place)));
            }
            slot->done = true;
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Slot>> queue;
    size_t held = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
};

// How many of the folders the walk comes to next it asks to be listed ahead.
constexpr size_t kListedAhead = 4;

// Depth first, in name order. Links to folders are not followed, so a loop of links cannot
// hold the walk, and a subfolder is where its parent leads. A folder walked before (with all
// below it) is not walked again. A folder whose listing fails or breaks off is named in
// unlisted; what it listed is read. With a lister, the next folders are listed ahead.
void Walk(const fs::path& path, const fs::path& resolved,
          const std::function<void(LogFolder&&)>& found, std::set<std::string>& walked,
          WalkTrouble& trouble, FolderLister* lister) {
    struct Pending {
        fs::path path;
        fs::path resolved;
        std::vector<std::uint32_t> place;
        std::shared_ptr<FolderLister::Slot> listed;
    };
    std::vector<Pending> stack{{path, resolved, {}, nullptr}};  // the next folder last
    while (!stack.empty()) {
        for (size_t i = stack.size(); lister != nullptr && i > 0 && stack.size() - i < kListedAhead;
             --i) {
            Pending& soon = stack[i - 1];
            if (!soon.listed) soon.listed = lister->Ahead(soon.path, soon.place);
        }
        Pending next = std::move(stack.back());
        stack.pop_back();
        if (!walked.insert(KeyOf(next.resolved)).second) {
            if (next.listed) lister->Drop(next.listed);
            continue;
        }
        std::vector<std::shared_ptr<FolderLister::Slot>> ahead;
        Listing listing = next.listed ? lister->Take(next.listed, ahead) : ListFolder(next.path);
        if (!listing.error.empty()) {
            trouble.unlisted.push_back(PathText(next.path) + ": " + listing.error);
        }
        for (const fs::path& link : listing.links) trouble.linked.push_back(PathText(link));
        if (!listing.names.empty()) {
            found(LogFolder{PathText(next.path), next.path, std::move(listing.names)});
        }
        for (size_t i = listing.subfolders.size(); i > 0; --i) {
            const fs::path& sub = listing.subfolders[i - 1];
            std::vector<std::uint32_t> place = next.place;
            place.push_back(static_cast<std::uint32_t>(i - 1));
            stack.push_back({sub, next.resolved / sub.filename(), std::move(place),
                             i - 1 < ahead.size() ? ahead[i - 1] : nullptr});
        }
    }
}

}  // namespace

std::string NameText(const fs::path::string_type& name) {
#ifdef _WIN32
    return PathText(fs::path(name));
#else
    return name;  // bytes, as the system keeps them
#endif
}

std::string PathText(const fs::path& path) {
    try {
        const auto text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {  // a name that is no text at all (a lone UTF-16 surrogate on Windows)
        return "\xEF\xBF\xBD";
    }
}

WalkTrouble WalkLogSources(const std::vector<std::string>& arguments,
                           const std::function<void(LogFolder&&)>& found, unsigned listers) {
    WalkTrouble trouble;
    std::unique_ptr<FolderLister> lister;
    if (listers > 0) lister = std::make_unique<FolderLister>(listers);
    std::set<std::string> walked;  // folders, where they lead
    std::vector<fs::path> files;   // named one by one
    for (const std::string& argument : arguments) {
        std::error_code error;
        const fs::path path(argument);
        if (fs::is_directory(path, error)) {
            Walk(path, Resolved(path), found, walked, trouble, lister.get());
        } else if (fs::is_regular_file(path, error)) {
            files.push_back(path);
        } else {
            trouble.missing.push_back(argument);
        }
    }
    std::vector<LogFolder> named;        // files named one by one, by their folder
    std::vector<std::string> namedKeys;  // of their folders
    std::set<std::string> namedFiles;
    for (const fs::path& path : files) {
        std::string parent = PathText(path.parent_path());
        if (parent.empty()) parent = ".";
        const std::string parentKey =
            KeyOf(Resolved(path.parent_path().empty() ? fs::path(".") : path.parent_path()));
        // Read already: named before, or a log file of a folder walked.
        if (!namedFiles.insert(KeyOf(Resolved(path))).second ||
            (HasLogExtension(path.native()) && walked.count(parentKey) != 0)) {
            continue;
        }
        // One folder however its files' paths name it: said once, as the first names it.
        const size_t same =
            std::find(namedKeys.begin(), namedKeys.end(), parentKey) - namedKeys.begin();
        if (same == named.size()) {
            named.push_back(LogFolder{parent, path.parent_path(), {}, true});
            namedKeys.push_back(parentKey);
        }
        named[same].names.push_back(path.filename().native());
    }
    for (LogFolder& folder : named) found(std::move(folder));
    return trouble;
}
