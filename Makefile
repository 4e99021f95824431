# The two commands of the README. Both install what they need first.
JOBS ?= $(shell nproc)

.PHONY: demo test deps build

deps:
	scripts/install-deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

demo: build
	scripts/demo.sh

test: deps
	scripts/test.sh
