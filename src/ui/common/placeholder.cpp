// Keeps the library non-empty until the window's sources arrive.
namespace dsl::detail {
int uiPlaceholder = 0;
}  // namespace dsl::detail
