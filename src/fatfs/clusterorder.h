// Which clusters a file's content comes from. Every reader of content (the
// content cursor, the viewers' stream, saving, lost files) asks TClusterRun;
// nothing else decides the order.
//
//  - FAT copy k: the chain in copy k. Where it breaks (a free, bad or reserved
//    link, an end mark before the size is covered, a cluster out of range or one
//    it already passed), it goes on with the free clusters after the break.
//  - No FAT (0), live entry: the clusters after the first one in disk order.
//  - Deleted or lost entry, or a chain that starts on a free cluster: the free
//    clusters in disk order from the first one (which is always taken), without
//    the clusters inferred for the other deleted entries of the volume.
//
// A run never repeats a cluster and ends at the end of the volume.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pelmore {

class TFATdrive;

// The free clusters of one FAT copy and the clusters inferred for the deleted
// entries of the volume; built once per volume and copy (TFATdrive::ClusterMap).
class TClusterMap {
 public:
  TClusterMap(TFATdrive& drive, uint32_t copyIndex);

  // Free in the FAT copy and inferred for no deleted entry.
  bool IsAvailable(uint32_t cluster) const;
  // The first available cluster above `after`, 0 when none is left.
  uint32_t NextAvailable(uint32_t after) const;
  // The clusters inferred for the deleted entry that starts at firstCluster, or
  // nullptr when no deleted entry of the volume starts there.
  const std::vector<uint32_t>* InferredRun(uint32_t firstCluster) const;
  // Free in the FAT copy (whatever inference says).
  bool IsFree(uint32_t cluster) const;

  // One deleted entry for the inference.
  struct TEntry {
    uint32_t First = 0;
    uint32_t Needed = 1;   // clusters its size needs
    uint64_t Created = 0;  // creation stamp of its record, 0 when none
  };
  // Inference over the volume's deleted entries: entries whose clusters follow
  // each other without a gap first, then the rest in disk order, each taking the
  // next available clusters. Another entry's first cluster is never taken,
  // unless that entry was created before this one (it was written over then).
  void Infer(std::vector<TEntry> entries);

 private:
  void LoadFreeBits();
  void Take(uint32_t cluster);
  void CollectDeletedEntries(std::vector<TEntry>& entries);

  TFATdrive& FDrive;
  uint32_t FCopy;
  uint32_t FLast = 0;                   // last cluster number of the volume
  std::vector<uint64_t> FFree;          // bit per cluster number: free in the copy
  std::vector<uint64_t> FAvail;         // free and not inferred for an entry
  std::vector<uint64_t> FAvailSummary;  // bit per FAvail word: the word is not zero
  std::unordered_map<uint32_t, std::vector<uint32_t>> FRuns;
};

// The clusters of one file's content, found as they are asked for.
class TClusterRun {
 public:
  // fatChoice: 0 = no FAT (consecutive), k = FAT copy k. deleted: the entry is
  // deleted or lost (clusters in use now are never its own).
  TClusterRun(TFATdrive& drive, uint32_t firstCluster, uint32_t size, uint8_t fatChoice, bool deleted);

  // The cluster of content cluster `index` (0-based); 0 when the run ends before it
  // (no valid first cluster, the volume ran out, index past the size).
  uint32_t Cluster(uint32_t index);
  // Clusters the size needs.
  uint32_t Needed() const { return FNeeded; }
  uint8_t FATChoice() const { return FFATChoice; }
  bool Deleted() const { return FDeleted; }
  uint32_t FirstCluster() const { return FFirst; }

 private:
  enum class TMode { Chain, Consecutive, Free, Done };
  bool Extend();
  void Append(uint32_t cluster);
  bool Contains(uint32_t cluster) const;

  TFATdrive& FDrive;
  uint32_t FFirst;
  uint8_t FFATChoice;
  bool FDeleted;
  uint32_t FNeeded = 0;
  TMode FMode = TMode::Done;
  std::vector<uint32_t> FClusters;
  const std::vector<uint32_t>* FInferred = nullptr;
  std::unordered_set<uint32_t> FSeen;  // chain clusters taken (a loop ends the chain)
};

// Reads a file's content in whole runs of consecutive sectors at a time, from
// the clusters that TClusterRun gives; a sector that cannot be read is delivered
// as zeros. The saving uses it.
class TContentRunReader {
 public:
  TContentRunReader(TFATdrive& drive, uint32_t firstCluster, uint32_t size, uint8_t fatChoice,
                    bool deleted = false);
  // Up to count bytes into buffer, which holds count rounded up to whole sectors.
  // False when the content cannot be read at all (no data cluster, bad geometry).
  // Fewer bytes than the size remains: the run ended (the volume ran out).
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& delivered);
  uint32_t Offset() const { return FOffset; }
  uint32_t Size() const { return FSize; }
  // True when the run ended before the size was covered.
  bool Ended() const { return FEnded; }

 private:
  TFATdrive& FDrive;
  TClusterRun FRun;
  uint32_t FOffset = 0;
  uint32_t FSize;
  bool FEnded = false;
  std::vector<uint32_t> FSectors;
};

}  // namespace pelmore
