#include "base/error_code_map.h"

#include <algorithm>
#include <initializer_list>

namespace veltro {
namespace {

struct Row {
  int code;
  std::initializer_list<int64_t> results;
};

int Find(int64_t result, std::initializer_list<Row> table) {
  for (const Row& row : table) {
    if (std::find(row.results.begin(), row.results.end(), result) != row.results.end()) return row.code;
  }
  return 10001;
}

}  // namespace

int CErrorCodeMap::ConvertAppMultiCsError(uint32_t result) {
  return Find(result, {
                          {0, {0}},
                          {10002, {2, 10, 13, 14, 17, 25, 26, 27, 28, 34}},
                          {10003, {1, 3, 4, 6, 7, 9, 15, 18, 22}},
                          {10004, {33}},
                          {10005, {5, 12, 30, 31}},
                          {10007, {19, 21, 24}},
                          {10009, {29}},
                      });
}

int CErrorCodeMap::ConvertInterMultiCsError(int32_t result) {
  return Find(result, {
                          {0, {0, -1}},
                          {10002, {-16, -13, -5, -4, -3}},
                          {10003, {-14, -12}},
                          {10004, {-8}},
                          {10005, {-19, -15, -7, -6, -2}},
                          {10008, {-9}},
                          {10009, {-10}},
                          {10010, {-11}},
                      });
}

}  // namespace veltro
