#include "app/test_hooks.hpp"

#include "lib/shell.hpp"

namespace quillet::test_hooks {

void install_driver(shell&)
{
}

} // namespace quillet::test_hooks
