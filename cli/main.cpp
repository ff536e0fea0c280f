#include <cstdio>

int main()
{
    std::puts("varnholt-cli");
    return 0;
}
