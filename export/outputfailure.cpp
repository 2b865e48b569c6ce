// SPDX-License-Identifier: MIT
#include "export/outputfailure.h"

#include <cstring>
#include <system_error>
#include <utility>

OutputFailure::OutputFailure(Kind kind, int errorNumber, std::string name)
    : std::runtime_error(ErrorText(errorNumber))
    , kind_(kind)
    , errno_(errorNumber)
    , systemText_(true)
    , name_(std::move(name))
{ }

OutputFailure::OutputFailure(
    Kind kind, const std::string& reason, int errorNumber, std::string name)
    : std::runtime_error(reason)
    , kind_(kind)
    , errno_(errorNumber)
    , systemText_(false)
    , name_(std::move(name))
{ }

OutputFailure::OutputFailure(const OutputFailure& failure, std::string name)
    : OutputFailure(failure)
{
    name_ = std::move(name);
}

bool IsSystemText(const std::exception& e)
{
    if (const auto* failure = dynamic_cast<const OutputFailure*>(&e))
        return failure->isSystemText();
    return dynamic_cast<const std::system_error*>(&e) != nullptr;
}

std::string ErrorText(int errorNumber)
{
    char buffer[256];
    return ::strerror_r(errorNumber, buffer, sizeof buffer); // the GNU form returns the text
}
