// euler_decay: 100 explicit Euler steps for y' = -y, y(0) = 1, on [0, 1].
#include "ODE.hpp"
#include "standard_output.hpp"

int main() {
    CheckedStandardOutput console("euler_decay");
    {
        ODE ode;
        ode.steps = 100;
        ode.solve();
    }  // ODE_END is written here
    return console.finish();
}
