#pragma once

#include "pivra/pivra.h"

namespace veltro {

// The process's adapters from IAVImageRecognizer to the plug-in's interface, one for each recognizer in use. Any
// thread.

// The recognizer's adapter, which lives until every camera that registered it has unregistered.
IAVDImageRecognizer* RegisterRecognizer(IAVImageRecognizer* recognizer, const IAVCamera* camera);
// An unknown recognizer is ignored.
void UnregisterRecognizer(IAVImageRecognizer* recognizer, const IAVCamera* camera);

// Whether the calling thread is in the middle of a recognizer's call.
bool IsInsideRecognizer();

}  // namespace veltro
