// The volume owns one analyser of the recovery layer; fatfs only needs to free it.
#pragma once

namespace pelmore {

class TAnalyserBase {
 public:
  virtual ~TAnalyserBase() = default;
};

}  // namespace pelmore
