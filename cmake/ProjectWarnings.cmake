# Warnings for every target of the project, attached as an interface target
# so that no global flag is needed.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor)
target_compile_features(project_warnings INTERFACE cxx_std_17)
