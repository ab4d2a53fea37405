// main() of the widget and browser tests. Their application object, and with
// it the web engine, lives to the end of the process (TestApplication.cpp), so
// the engine's threads are still running when main() returns. Once the results
// are written the process ends at once: library destructors run at exit would
// race those threads and now and then crash a test that passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  ::_exit(result);
}
