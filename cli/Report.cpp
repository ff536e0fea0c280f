// Reports of the command line; filled in by its own change.
namespace varnholt::cli {
} // namespace varnholt::cli
