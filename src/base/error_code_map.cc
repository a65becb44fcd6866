#include "base/error_code_map.h"

#include <veltro/av/error.h>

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
  return av::AV_ERR_SERVER_FAILED;
}

}  // namespace

int CErrorCodeMap::ConvertAppMultiCsError(uint32_t result) {
  return Find(result, {
                          {av::AV_OK, {0}},
                          {av::AV_ERR_SERVER_REFUSAL_2, {2, 10, 13, 14, 17, 25, 26, 27, 28, 34}},
                          {av::AV_ERR_SERVER_NO_PERMISSION, {1, 3, 4, 6, 7, 9, 15, 18, 22}},
                          {av::AV_ERR_SERVER_REFUSAL_4, {33}},
                          {av::AV_ERR_SERVER_REFUSAL_5, {5, 12, 30, 31}},
                          {av::AV_ERR_SERVER_REFUSAL_7, {19, 21, 24}},
                          {av::AV_ERR_SERVER_REFUSAL_9, {29}},
                      });
}

int CErrorCodeMap::ConvertInterMultiCsError(int32_t result) {
  return Find(result, {
                          {av::AV_OK, {0, -1}},
                          {av::AV_ERR_SERVER_REFUSAL_2, {-16, -13, -5, -4, -3}},
                          {av::AV_ERR_SERVER_NO_PERMISSION, {-14, -12}},
                          {av::AV_ERR_SERVER_REFUSAL_4, {-8}},
                          {av::AV_ERR_SERVER_REFUSAL_5, {-19, -15, -7, -6, -2}},
                          {av::AV_ERR_SERVER_REFUSAL_8, {-9}},
                          {av::AV_ERR_SERVER_REFUSAL_9, {-10}},
                          {av::AV_ERR_SERVER_REFUSAL_10, {-11}},
                      });
}

}  // namespace veltro
