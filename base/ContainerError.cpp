/*
 * Turns a container's misuse report into a thrown NonFatalException carrying GetVersionString().
 */
#include "base/ContainerError.h"

#include "base/VException.h"

void RaiseContainerError(const char* container, int line, const char16_t* message) {
  throw NonFatalException(line, container, GetVersionString(), message);
}
