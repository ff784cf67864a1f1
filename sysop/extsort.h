// An external merge sort of fixed-size items, so the readers of the player
// file sort any number of records in the same memory: items are sorted in
// memory in runs of SortRunBytes(); when more come, each run goes to a
// temporary file and the runs are merged back in blocks. Everything that fits
// in one run is sorted in memory and touches no file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <queue>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace brixo::sysop {

// A temporary file that could not be made, written or read back.
class SortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes of items held in memory at once (a few MiB). A test sets a tiny
// size to run the merge on small files; 0 restores the default.
size_t SortRunBytes();
void SetSortRunBytes(size_t bytes);
// Where runs go (the TMPDIR setting); empty: the door directory, or /tmp
// where that cannot be written.
void SetSortDirectory(std::string dir);

// Runs merged at once; more runs are first merged into longer ones. As many
// as share one run's memory in blocks of 4 KiB, so that the runs of a file of
// ten million records merge in one pass (each pass writes every item again);
// never fewer than 16.
inline constexpr size_t kMinMergeWays = 16;
inline constexpr size_t kMergeBlockBytes = 4096;
inline size_t MergeWays() {
  return std::max(kMinMergeWays, SortRunBytes() / kMergeBlockBytes);
}

// An anonymous temporary file (mkstemp in $TMPDIR, else the working
// directory or /tmp where that cannot be written; unlinked at once): nothing
// is left behind on any way out, a crash included. Every failure throws
// SortError.
class RunFile {
 public:
  RunFile();
  ~RunFile();
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  void Append(const void* data, size_t bytes);
  void ReadAt(uint64_t offset, void* data, size_t bytes) const;
  uint64_t size() const { return size_; }

 private:
  [[noreturn]] void Fail(const char* doing, int err) const;

  int fd_ = -1;
  std::string dir_;
  uint64_t size_ = 0;
};

// Sorts items by `Less`, which must be a strict total order on the items
// added (no two alike), so the order never depends on the run size.
template <typename Item, typename Less>
class ExternalSort {
  static_assert(std::is_trivially_copyable_v<Item>);

 public:
  explicit ExternalSort(Less less = Less{})
      : less_(less),
        run_items_(std::max<size_t>(1, SortRunBytes() / sizeof(Item))),
        ways_(MergeWays()) {}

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
      auto longer = std::make_unique<RunFile>();
      std::vector<Run> merged;
      for (size_t from = 0; from < runs_.size(); from += ways_) {
        const size_t to = std::min(runs_.size(), from + ways_);
        Merge merge(*file_,
                    std::vector<Run>(runs_.begin() + static_cast<ptrdiff_t>(from),
                                     runs_.begin() + static_cast<ptrdiff_t>(to)),
                    BlockItems(), less_);
        Run run{longer->size(), 0};
        Item item;
        std::vector<Item> block;
        block.reserve(BlockItems());
        while (merge.Next(item)) {
          block.push_back(item);
          if (block.size() == BlockItems())
            Write(*longer, block);
          ++run.count;
        }
        Write(*longer, block);
        merged.push_back(run);
      }
      file_ = std::move(longer);
      runs_ = std::move(merged);
    }
    merge_ = std::make_unique<Merge>(*file_, runs_, BlockItems(runs_.size()), less_);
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
    uint64_t count;   // items
  };

  // Items read at once from each of `runs` runs while merging: the runs share
  // one run's memory between them, so fewer runs read in fewer, larger reads.
  size_t BlockItems(size_t runs) const {
    return std::max<size_t>(1, run_items_ / std::max<size_t>(1, runs));
  }
  size_t BlockItems() const { return BlockItems(ways_); }

  static void Write(RunFile& file, std::vector<Item>& block) {
    file.Append(block.data(), block.size() * sizeof(Item));
    block.clear();
  }

  void Spill() {
    if (!file_)
      file_ = std::make_unique<RunFile>();
    std::sort(items_.begin(), items_.end(), less_);
    runs_.push_back({file_->size(), items_.size()});
    Write(*file_, items_);
  }

  // A k-way merge of sorted runs of one file, each read a block at a time.
  class Merge {
   public:
    Merge(const RunFile& file, const std::vector<Run>& runs, size_t block, Less less)
        : file_(file), less_(less), block_(block) {
      cursors_.reserve(runs.size());
      for (Run run : runs) {
        cursors_.push_back({run, {}, 0});
        if (Refill(cursors_.back()))
          heap_.push(cursors_.size() - 1);
      }
    }

    Merge(const Merge&) = delete;  // the heap's order points back here
    Merge& operator=(const Merge&) = delete;

    bool Next(Item& item) {
      if (heap_.empty())
        return false;
      const size_t i = heap_.top();
      heap_.pop();
      Cursor& c = cursors_[i];
      item = c.items[c.at++];
      if (c.at < c.items.size() || Refill(c))
        heap_.push(i);
      return true;
    }

   private:
    struct Cursor {
      Run left;  // what is still in the file
      std::vector<Item> items;
      size_t at;
    };

    bool Refill(Cursor& c) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(c.left.count, block_));
      c.items.resize(n);
      c.at = 0;
      if (n == 0)
        return false;
      file_.ReadAt(c.left.offset, c.items.data(), n * sizeof(Item));
      c.left.offset += n * sizeof(Item);
      c.left.count -= n;
      return true;
    }

    struct After {
      const Merge* merge;
      bool operator()(size_t a, size_t b) const {
        const Cursor& x = merge->cursors_[a];
        const Cursor& y = merge->cursors_[b];
        return merge->less_(y.items[y.at], x.items[x.at]);
      }
    };

    const RunFile& file_;
    Less less_;
    size_t block_;
    std::vector<Cursor> cursors_;
    std::priority_queue<size_t, std::vector<size_t>, After> heap_{After{this}};
  };

  Less less_;
  size_t run_items_;
  size_t ways_;
  std::vector<Item> items_;
  size_t at_ = 0;
  std::unique_ptr<RunFile> file_;
  std::vector<Run> runs_;
  std::unique_ptr<Merge> merge_;
};

}  // namespace brixo::sysop
