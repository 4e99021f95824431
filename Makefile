# Aliases for the README's two commands (./run demo, ./run test), for those
# who have make. Both install what they need first.
.PHONY: demo test build deps

demo:
	./run demo

test:
	./run test

build:
	./run build

deps:
	scripts/install-deps.sh test
