// An external merge sort of fixed-size items, so the readers of the player
// file sort any number of records in the same memory: items are sorted in
// memory in runs of SortSpace::run_bytes; when more come, each run goes to a
// temporary file and the runs are merged back in blocks. Everything that fits
// in one run is sorted in memory and touches no file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/posix/fd.h"

namespace brixo::sysop {

// A temporary file that could not be made, written or read back.
class SortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Large enough that a door's usual file sorts in memory, small enough to be
// a few MiB whatever the file's size.
inline constexpr size_t kDefaultSortRunBytes = size_t{4} << 20;

// Where a command's sorts keep their runs and how large a run is: made at the
// tool's entry from the settings, handed to the command in its call.
struct SortSpace {
  // The TMPDIR setting; empty: the working directory (the door directory),
  // or /tmp where that cannot be written.
  std::string dir;
  // Bytes of items held in memory at once. A test makes it tiny to run the
  // merge on small files.
  size_t run_bytes = kDefaultSortRunBytes;
};

// Runs merged at once; more runs are first merged into longer ones. As many
// as share one run's memory in blocks of 4 KiB, so that the runs of a file of
// ten million records merge in one pass (each pass writes every item again);
// never fewer than 16.
inline constexpr size_t kMinMergeWays = 16;
inline constexpr size_t kMergeBlockBytes = 4096;
inline size_t MergeWays(size_t run_bytes) {
  return std::max(kMinMergeWays, run_bytes / kMergeBlockBytes);
}

// An anonymous temporary file (mkstemp in `dir`, the SortSpace's; empty: the
// working directory, or /tmp where that cannot be written; unlinked at once):
// nothing is left behind on any way out, a crash included. Every failure
// throws SortError.
class RunFile {
 public:
  explicit RunFile(const std::string& dir);

  void Append(const void* data, size_t bytes);
  void ReadAt(uint64_t offset, void* data, size_t bytes) const;
  uint64_t size() const { return size_; }

 private:
  [[noreturn]] void Fail(const char* doing, int err) const;

  posix::Fd fd_;
  std::string dir_;
  uint64_t size_ = 0;
};

// How items are kept in a run's file: as their bytes. A codec of its own
// (Encode/Decode, at most kMaxBytes an item) may keep them in fewer, so that
// runs of mostly blank texts write less.
template <typename Item>
struct WholeItems {
  static constexpr size_t kMaxBytes = sizeof(Item);
  size_t Encode(const Item& item, char* out) const {
    std::memcpy(out, &item, sizeof item);
    return sizeof item;
  }
  size_t Decode(const char* in, Item& item) const {
    std::memcpy(&item, in, sizeof item);
    return sizeof item;
  }
};

// Sorts items by `Less`, which must be a strict total order on the items
// added (no two alike), so the order never depends on the run size.
template <typename Item, typename Less, typename Codec = WholeItems<Item>>
class ExternalSort {
  static_assert(std::is_trivially_copyable_v<Item>);

 public:
  explicit ExternalSort(const SortSpace& space, Less less = Less{}, Codec codec = Codec{})
      : less_(less),
        codec_(codec),
        dir_(space.dir),
        run_items_(std::max<size_t>(1, space.run_bytes / sizeof(Item))),
        ways_(MergeWays(space.run_bytes)) {}

  void Add(const Item& item) {
    if (items_.size() == items_.capacity())  // grows to one run, never past it
      items_.reserve(std::min(run_items_, std::max<size_t>(64, 2 * items_.capacity())));
    items_.push_back(item);
    if (items_.size() >= run_items_)
      Spill();
  }

  // Ends the adding; Next then gives the items in order.
  void Finish() {
    if (!file_) {
      std::sort(items_.begin(), items_.end(), less_);
      return;
    }
    if (!items_.empty())
      Spill();
    std::vector<Item>().swap(items_);
    while (runs_.size() > ways_) {
      auto longer = std::make_unique<RunFile>(dir_);
      std::vector<Run> merged;
      for (size_t from = 0; from < runs_.size(); from += ways_) {
        const size_t to = std::min(runs_.size(), from + ways_);
        Merge merge(*file_,
                    std::vector<Run>(runs_.begin() + static_cast<ptrdiff_t>(from),
                                     runs_.begin() + static_cast<ptrdiff_t>(to)),
                    BlockBytes(ways_), less_, codec_);
        Writer out(*longer, codec_, BlockBytes(ways_));
        for (Item item; merge.Next(item);)
          out.Add(item);
        merged.push_back(out.End());
      }
      file_ = std::move(longer);
      runs_ = std::move(merged);
    }
    merge_ = std::make_unique<Merge>(*file_, runs_, BlockBytes(runs_.size()), less_, codec_);
  }

  // The next item in order; false after the last.
  bool Next(Item& item) {
    if (merge_)
      return merge_->Next(item);
    if (at_ == items_.size())
      return false;
    item = items_[at_++];
    return true;
  }

 private:
  struct Run {
    uint64_t offset;  // bytes into the file
    uint64_t bytes;
    uint64_t count;  // items
  };

  // Bytes read at once from each of `runs` runs while merging: the runs share
  // one run's memory between them, so fewer runs read in fewer, larger reads.
  size_t BlockBytes(size_t runs) const {
    return std::max<size_t>(2 * Codec::kMaxBytes,
                            run_items_ * sizeof(Item) / std::max<size_t>(1, runs));
  }

  // One run written to the end of a file, encoded, a block at a time.
  class Writer {
   public:
    Writer(RunFile& file, const Codec& codec, size_t block)
        : file_(file), codec_(codec), run_{file.size(), 0, 0} {
      buffer_.resize(std::max(block, 2 * Codec::kMaxBytes));
    }
    void Add(const Item& item) {
      if (buffer_.size() - used_ < Codec::kMaxBytes)
        Flush();
      used_ += codec_.Encode(item, buffer_.data() + used_);
      ++run_.count;
    }
    Run End() {
      Flush();
      return run_;
    }

   private:
    void Flush() {
      file_.Append(buffer_.data(), used_);
      run_.bytes += used_;
      used_ = 0;
    }
    RunFile& file_;
    const Codec& codec_;
    Run run_;
    std::vector<char> buffer_;
    size_t used_ = 0;
  };

  void Spill() {
    if (!file_)
      file_ = std::make_unique<RunFile>(dir_);
    std::sort(items_.begin(), items_.end(), less_);
    Writer out(*file_, codec_, kSpillBlockBytes);
    for (const Item& item : items_)
      out.Add(item);
    runs_.push_back(out.End());
    items_.clear();
  }

  static constexpr size_t kSpillBlockBytes = size_t{1} << 16;

  // A k-way merge of sorted runs of one file, each read a block at a time,
  // through a tree of losers: each item out costs one comparison a level.
  class Merge {
   public:
    Merge(const RunFile& file, const std::vector<Run>& runs, size_t block, Less less,
          const Codec& codec)
        : file_(file), less_(less), codec_(codec), block_(block) {
      cursors_.resize(runs.size());
      for (size_t i = 0; i < runs.size(); ++i) {
        Cursor& c = cursors_[i];
        c.offset = runs[i].offset;
        c.unread = runs[i].bytes;
        c.items = runs[i].count;
        Advance(c);
      }
      losers_.resize(std::max<size_t>(1, cursors_.size()));
      if (!cursors_.empty())
        losers_[0] = Play(1);
    }

    Merge(const Merge&) = delete;
    Merge& operator=(const Merge&) = delete;

    bool Next(Item& item) {
      if (cursors_.empty())
        return false;
      size_t winner = losers_[0];
      Cursor& c = cursors_[winner];
      if (!c.has)
        return false;  // the winner is a run that has ended: all have
      item = c.head;
      Advance(c);
      for (size_t node = (winner + cursors_.size()) / 2; node > 0; node /= 2)
        if (Before(losers_[node], winner))
          std::swap(losers_[node], winner);
      losers_[0] = winner;
      return true;
    }

   private:
    struct Cursor {
      Item head;  // the run's next item, while `has`
      bool has = false;
      uint64_t offset = 0;  // the next byte to read from the file
      uint64_t unread = 0;  // bytes of the run not read yet
      uint64_t items = 0;   // items not decoded yet
      std::vector<char> block;
      size_t at = 0, end = 0;  // what is read and not decoded
    };

    // The next item of the run into its head, reading on where the block
    // may hold less than a whole item.
    void Advance(Cursor& c) {
      c.has = c.items > 0;
      if (!c.has) {
        std::vector<char>().swap(c.block);
        return;
      }
      if (c.end - c.at < Codec::kMaxBytes && c.unread > 0) {
        if (c.block.empty())
          c.block.resize(block_);
        std::memmove(c.block.data(), c.block.data() + c.at, c.end - c.at);
        c.end -= c.at;
        c.at = 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(c.unread, c.block.size() - c.end));
        file_.ReadAt(c.offset, c.block.data() + c.end, n);
        c.offset += n;
        c.unread -= n;
        c.end += n;
      }
      c.at += codec_.Decode(c.block.data() + c.at, c.head);
      --c.items;
    }

    // The runs as the leaves of a binary tree numbered from 1, run i at
    // node k + i (k runs): each inner node keeps the loser of the match of
    // its two subtrees, and the winner goes up.
    size_t Play(size_t node) {
      const size_t k = cursors_.size();
      if (node >= k)
        return node - k;
      size_t a = Play(2 * node), b = Play(2 * node + 1);
      if (Before(b, a))
        std::swap(a, b);
      losers_[node] = b;
      return a;
    }

    // Whether run a's next item comes before run b's; an ended run comes last.
    bool Before(size_t a, size_t b) const {
      const Cursor& x = cursors_[a];
      const Cursor& y = cursors_[b];
      if (!x.has)
        return false;
      if (!y.has)
        return true;
      return less_(x.head, y.head);
    }

    const RunFile& file_;
    Less less_;
    const Codec& codec_;
    size_t block_;
    std::vector<Cursor> cursors_;
    std::vector<size_t> losers_;  // [0] the winner
  };

  Less less_;
  Codec codec_;
  std::string dir_;
  size_t run_items_;
  size_t ways_;
  std::vector<Item> items_;
  size_t at_ = 0;
  std::unique_ptr<RunFile> file_;
  std::vector<Run> runs_;
  std::unique_ptr<Merge> merge_;
};

}  // namespace brixo::sysop
