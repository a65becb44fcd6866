// What libveltro_av.so shows to the programs that link it.
#include <gmock/gmock.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/child_process.h"

namespace veltro::test {
namespace {

// Without arguments and versions.
std::set<std::string> ExportedNames() {
  ChildProcess nm({NM, "--dynamic", "--defined-only", "--demangle", "--format=just-symbols", SHARED_LIBRARY});
  EXPECT_EQ(nm.Wait(), 0) << nm.err();
  std::set<std::string> names;
  std::istringstream lines(nm.out());
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(0, line.find_first_of("[(@")));
  names.erase("VELTRO_AV_1");
  return names;
}

std::string ExportedHeaders() {
  std::string text;
  for (const auto& header : std::filesystem::directory_iterator(HEADER_FOLDER)) text += ReadFile(header);
  return text;
}

TEST(SharedLibrary, ExportsTheInterfaceAndNothingElse) {
  // Which classes have their type information in the library is up to the compiler, but each must be a declared one.
  const std::regex type_information("(?:vtable|typeinfo|typeinfo name) for veltro::av::(\\w+)(?:::\\w+)?");
  const std::string headers = ExportedHeaders();
  std::set<std::string> others;
  for (const std::string& name : ExportedNames()) {
    if (std::smatch match; std::regex_match(name, match, type_information)) {
      EXPECT_TRUE(headers.find("class VELTRO_AV_EXPORT " + match.str(1) + " ") != headers.npos) << name;
    } else {
      others.insert(name);
    }
  }

  const std::set<std::string> interface = {
      "IAVCamera_Create",
      "IAVCamera_Destroy",
      "ZORAPI_GetSDKInstance",
      "ZORAPI_SetSDKEnv",
      "veltro::CrashReport::EnableCrashReport",
      "veltro::CrashReportImpl::EnableCrashReportInternal",
      "veltro::CrashReportImpl::Init",
      "veltro::CrashReportImpl::SetExtRptFilePath",
      "veltro::CrashReportImpl::UpdateReportAccount",
      "veltro::CrashReportImpl::s_info",
      "veltro::CrashReportImpl::s_is_enable",
      "veltro::CrashReportImpl::s_is_inited",
      "veltro::av::AVContext::CreateContext",
      "veltro::av::AVContext::DestroyContext",
      "veltro::av::AVContext::GetSDKVersion",
      "veltro::av::AVEndpoint::CancelAllView",
      "veltro::av::AVEndpoint::RequestViewList",
      "veltro::av::AVSupportVideoPreview::GetPreviewCustomData",
      "veltro::av::AVSupportVideoPreview::SetPreviewCallback",
      "veltro::av::AVSupportVideoPreview::SetPreviewParam",
      "veltro::av::GetLocalConfigDirectory",
      "veltro::av::GetPendingCallsDescriptor",
      "veltro::av::RunPendingCalls",
      "veltro::av::SetConfigServerUrl",
      "veltro::av::SetLocalConfigDirectory",
      "veltro::av::SignIn",
  };
  EXPECT_THAT(others, testing::ContainerEq(interface));
}

}  // namespace
}  // namespace veltro::test
