-- See data/scripts/README.md for the contract; work in progress.
error("not built yet")
