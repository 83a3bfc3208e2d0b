// euler_decay: 100 explicit Euler steps for y' = -y, y(0) = 1, on [0, 1].
#include "ODE.hpp"

int main() {
    ODE ode;
    ode.steps = 100;
    ode.solve();
    return 0;
}
