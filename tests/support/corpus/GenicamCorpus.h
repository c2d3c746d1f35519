// The shared GenICam corpus: real camera descriptions in
// <shared>/genicam-corpus, where <shared> is $OVRA_SHARED_DIR when set and
// otherwise the folder beside the checkout that the build was configured
// with. A clone on its own has no such folder: every user of the corpus asks
// HasCorpus() first and skips with CorpusAbsentText().
#ifndef OVRA_TESTS_GENICAMCORPUS_H
#define OVRA_TESTS_GENICAMCORPUS_H

#include "TestPaths.h"

#include <string>
#include <vector>

namespace ovra::test {

std::string CorpusDir();
// Full path of a corpus file given by name.
std::string CorpusPath(const std::string& name);
// Sorted names of the descriptions, plain (.xml) and zipped (.zip).
std::vector<std::string> CorpusFiles();
// True when the corpus holds at least one description.
bool HasCorpus();
// Why a corpus user skips: names the folder it looked in.
std::string CorpusAbsentText();
// The largest plain XML description that starts as XML (the way a camera
// serves it, not behind a tool's banner line); empty when there is none.
std::string LargestCorpusDescription();

} // namespace ovra::test

// Skips the current test when the corpus is absent.
#define OVRA_SKIP_WITHOUT_CORPUS()  \
    if (!::ovra::test::HasCorpus()) \
    GTEST_SKIP() << ::ovra::test::CorpusAbsentText()

#endif
