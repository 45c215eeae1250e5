#pragma once
// Internal to the Windows build and its tests: the property-store writes
// behind setWindowTaskbarProperties, on any IPropertyStore.
#include <windows.h>
#include <propidl.h>
#include <propsys.h>

#include <string_view>

#include "platform/taskbar.h"

namespace corvane::platform::detail {

// IID_IPropertyStore {886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}.
extern const IID kPropertyStoreIID;

// The system's application user model property set
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} with the property ids 5, 3, 2 and 4.
extern const PROPERTYKEY kAppUserModelIdKey;
extern const PROPERTYKEY kRelaunchIconResourceKey;
extern const PROPERTYKEY kRelaunchCommandKey;
extern const PROPERTYKEY kRelaunchDisplayNameResourceKey;

// A VT_LPWSTR (31) variant holding a zero-terminated UTF-16 copy of the text,
// allocated with CoTaskMemAlloc: free it with PropVariantClear. VT_EMPTY when
// the copy could not be allocated.
PROPVARIANT propertyVariantString(std::string_view utf8);

// One SetValue call; true when it succeeded. False without a store.
bool setPropertyString(IPropertyStore* store, const PROPERTYKEY& key, std::string_view utf8);

// The four writes in the order id, relaunch icon, relaunch command, relaunch
// display name, then Commit. True when the id was written and Commit succeeded.
bool writeTaskbarProperties(IPropertyStore* store, const TaskbarProperties& properties);

}  // namespace corvane::platform::detail
