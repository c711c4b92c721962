import { greet } from "greet";
import { shout } from "./util";

console.log(shout(greet("world")));
